#include "platform/Quarantine.h"

// Linux marks no downloaded file: there is nothing to clear.
namespace Quarantine {

void clear(const QString&) {}

} // namespace Quarantine
