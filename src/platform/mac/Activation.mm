#include "platform/Activation.h"

#import <AppKit/AppKit.h>

namespace Activation {

void becomeAccessory() {
    [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];
}

void becomeRegular() {
    [NSApp setActivationPolicy:NSApplicationActivationPolicyRegular];
}

void activate() {
    // From macOS 14 the system decides whether to honour the request; the old call is
    // deprecated there and may leave an alert behind other windows.
    if (@available(macOS 14.0, *)) {
        [NSApp activate];
    } else {
        [NSApp activateIgnoringOtherApps:YES];
    }
}

bool hideApplication() {
    [NSApp hide:nil];
    return true;
}

} // namespace Activation
