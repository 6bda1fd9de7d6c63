#include "platform/Activation.h"

#import <AppKit/AppKit.h>
#include <ApplicationServices/ApplicationServices.h>

namespace Activation {

void becomeAccessory() {
    [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
}

void becomeRegular() {
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
}

// The process itself turns into a foreground application, as an unbundled program's would; an
// NSApplication made here to set its policy would be the game's application object too.
void becomeRegularProcess() {
    const ProcessSerialNumber self = {0, kCurrentProcess};
    TransformProcessType(&self, kProcessTransformToForegroundApplication);
}

// The system decides whether to honour the request (cooperative activation, macOS 14).
void activate() {
    [NSApp activate];
}

bool hideApplication() {
    [NSApp hide:nil];
    return true;
}

} // namespace Activation
