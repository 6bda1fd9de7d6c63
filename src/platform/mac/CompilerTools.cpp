#include "platform/CompilerTools.h"

#include <QProcess>

namespace CompilerTools {

bool present() {
    QProcess xcrun;
    xcrun.setProgram(QStringLiteral("/usr/bin/xcrun"));
    xcrun.setArguments({QStringLiteral("--find"), QStringLiteral("clang")});
    xcrun.setStandardOutputFile(QProcess::nullDevice());
    xcrun.setStandardErrorFile(QProcess::nullDevice());
    xcrun.start();
    if (!xcrun.waitForFinished(-1)) return false;
    return xcrun.exitStatus() == QProcess::NormalExit && xcrun.exitCode() == 0;
}

// The tool shows the platform's own offer and ends by itself; it is neither waited for nor
// watched, and a failure to start it is not reported (the tools watch keeps checking).
void requestInstall(std::function<void()> /*unavailable*/) {
    QProcess::startDetached(QStringLiteral("/usr/bin/xcode-select"), {QStringLiteral("--install")});
}

} // namespace CompilerTools
