#include "views/FileLocation.h"

#include "process/NativePath.h"

QUrl FileLocation::fromUrl(const QUrl& location) {
    if (!location.isLocalFile()) return location;
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(location.path(QUrl::FullyEncoded).toLatin1());
    // A named host is kept the way QUrl::toLocalFile keeps it: "//host/path".
    const QString host = location.host();
    const QString path = NativePath::decode(bytes);
    return QUrl::fromLocalFile(host.isEmpty() ? path : QStringLiteral("//") + host + path);
}
