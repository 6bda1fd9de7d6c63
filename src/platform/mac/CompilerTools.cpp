#include "platform/CompilerTools.h"

#include "process/ExitWatch.h"
#include "process/Spawn.h"

#include <system_error>

namespace CompilerTools {

QList<ChildRun::Command> check(const QString& /*scratch*/) {
    return {{QStringLiteral("/usr/bin/xcrun"),
             {QStringLiteral("--find"), QStringLiteral("clang")},
             {}}};
}

// The tool shows the platform's own offer and ends by itself; it is not waited for, only reaped
// when it ends, and a failure to start it is not reported (the tools watch keeps checking).
void requestInstall(std::function<void()> /*unavailable*/) {
    try {
        Spawn spawn;
        const pid_t pid = spawn.start(QStringLiteral("/usr/bin/xcode-select"),
                                      {QStringLiteral("--install")}, Spawn::environment());
        auto* watch = new ExitWatch(pid);
        QObject::connect(watch, &ExitWatch::ended, watch, &QObject::deleteLater);
    } catch (const std::system_error&) {
    }
}

} // namespace CompilerTools
