#include "platform/SingleInstance.h"

// Launch Services never starts a second copy of a running application.
namespace SingleInstance {

Claimed claim(const QString& /*home*/, const Launch& /*launch*/, QObject* /*owner*/,
              Relaunched /*relaunched*/) {
    return {};
}

} // namespace SingleInstance
