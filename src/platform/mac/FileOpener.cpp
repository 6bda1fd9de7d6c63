#include "platform/FileOpener.h"

namespace FileOpener {

std::optional<ChildRun::Command> command(const QString& path) {
    return ChildRun::Command{QStringLiteral("/usr/bin/open"), {path}, {}};
}

} // namespace FileOpener
