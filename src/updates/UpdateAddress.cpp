#include "updates/UpdateAddress.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>

#include <cstring>

namespace {

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isSafeCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'.' || c == u'-' || c == u'_' || c == u'+';
}

// Splits "orvanta-1.2.tar.gz" into "orvanta-1.2" and ".tar.gz" so that a counter goes before
// the whole archive suffix.
std::pair<QString, QString> splitSuffix(const QString& name) {
    for (const char* suffix : {".tar.gz", ".tar.xz", ".tar.bz2", ".tar.zst"}) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive) &&
            name.size() > qsizetype(strlen(suffix)))
            return {name.chopped(qsizetype(strlen(suffix))), name.right(qsizetype(strlen(suffix)))};
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

} // namespace

namespace UpdateAddress {

bool isAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    return scheme == QLatin1String("http") && isLoopback(url.host());
}

QString fileName(const QUrl& url, const QString& fallback) {
    QString name;
    for (const QChar c : url.fileName(QUrl::FullyDecoded))
        if (isSafeCharacter(c)) name.append(c);
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.isEmpty() ? fallback : name.left(200);
}

QString freePath(const QString& folder, const QString& fileName) {
    const QDir dir(folder);
    QString candidate = dir.filePath(fileName);
    const auto [stem, suffix] = splitSuffix(fileName);
    for (int counter = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink();
         ++counter)
        candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(counter).arg(suffix));
    return candidate;
}

} // namespace UpdateAddress
