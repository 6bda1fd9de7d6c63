#include "platform/Activation.h"

#import <AppKit/AppKit.h>

namespace Activation {

void becomeAccessory() {
    [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
}

void becomeRegular() {
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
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
