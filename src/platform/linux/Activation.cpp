#include "platform/Activation.h"

// There is no Dock or global menu bar to leave or join on Linux; the setup window raises and
// activates itself when it is shown.
namespace Activation {

void becomeAccessory() {}
void becomeRegular() {}
void becomeRegularProcess() {}
void activate() {}
bool hideApplication() {
    return false;
}

} // namespace Activation
