#include "platform/Quarantine.h"

#include <QProcess>

namespace Quarantine {

void clear(const QString& folder) {
    QProcess xattr;
    xattr.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    xattr.setStandardErrorFile(QProcess::nullDevice());
    xattr.start(QStringLiteral("/usr/bin/xattr"),
                {QStringLiteral("-dr"), QStringLiteral("com.apple.quarantine"), folder});
    if (xattr.waitForStarted(-1)) xattr.waitForFinished(-1);
}

} // namespace Quarantine
