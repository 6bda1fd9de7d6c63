#include "main/Snapshots.h"

namespace Snapshots {

void prepareHeadless()
{
#ifdef Q_OS_MACOS
    return;
#endif
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void render(const QString&) {}

} // namespace Snapshots
