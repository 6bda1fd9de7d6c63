#include "platform/SingleInstance.h"

// Launch Services never starts a second copy of a running application.
namespace SingleInstance {

Claim claim(const QString& /*home*/, const QStringList& /*arguments*/, QObject* /*owner*/,
            std::function<void(const QStringList&)> /*relaunched*/) {
    return Claim::Own;
}

} // namespace SingleInstance
