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
    [NSApp activateIgnoringOtherApps:YES];
}

bool hideApplication() {
    [NSApp hide:nil];
    return true;
}

} // namespace Activation
