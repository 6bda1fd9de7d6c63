#include "platform/DesktopSignals.h"

// The Dock shows no build progress and the application posts no notifications.
namespace DesktopSignals {

void showProgress(double /*fraction*/) {}
void hideProgress() {}
void notify(const QString& /*summary*/, const QString& /*body*/) {}

} // namespace DesktopSignals
