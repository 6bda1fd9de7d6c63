#include "platform/FileOpener.h"

#include <QStandardPaths>

namespace FileOpener {

std::optional<ChildRun::Command> command(const QString& path) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return std::nullopt;
    return ChildRun::Command{opener, {path}, {}};
}

} // namespace FileOpener
