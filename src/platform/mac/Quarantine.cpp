#include "platform/Quarantine.h"

#include "process/ChildRun.h"

namespace {

// Clearing a large toolchain takes a while on a slow disk; a tool that hangs must not keep the
// launch waiting for ever.
constexpr int clearTimeoutMs = 5 * 60 * 1000;

} // namespace

namespace Quarantine {

void clear(const QString& folder) {
    ChildRun::runToEnd({QStringLiteral("/usr/bin/xattr"),
                        {QStringLiteral("-dr"), QStringLiteral("com.apple.quarantine"), folder},
                        {}},
                       {clearTimeoutMs, 0});
}

} // namespace Quarantine
