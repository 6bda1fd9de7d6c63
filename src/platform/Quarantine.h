#pragma once

#include <QString>

// Downloaded files carry a quarantine mark that makes the platform check them before they run.
namespace Quarantine {

// Removes the mark from `folder` and everything below it, and waits until that is done. Every
// failure is silent. macOS: "/usr/bin/xattr" "-dr" "com.apple.quarantine" <folder>, its
// complaints sent to the null device. Linux has no download quarantine: nothing happens.
void clear(const QString& folder);

} // namespace Quarantine
