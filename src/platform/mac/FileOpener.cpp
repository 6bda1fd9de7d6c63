#include "platform/FileOpener.h"

#include <QStandardPaths>

namespace FileOpener {

// Found on PATH like any tool (an application started from the Finder has /usr/bin on it).
std::optional<ChildRun::Command> command(const QString& path) {
    QString opener = QStandardPaths::findExecutable(QStringLiteral("open"));
    if (opener.isEmpty()) opener = QStringLiteral("/usr/bin/open");
    return ChildRun::Command{opener, {path}, {}};
}

} // namespace FileOpener
