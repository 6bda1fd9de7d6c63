#include "updates/UpdateFeed.h"

#include "updates/UpdateVersion.h"

#include <QXmlStreamReader>

namespace {

bool isOwn(const QXmlStreamReader& reader) {
    return reader.namespaceUri() == UpdateFeed::xmlNamespace;
}

QString ownAttribute(const QXmlStreamAttributes& attributes, QLatin1String name) {
    return attributes.value(UpdateFeed::xmlNamespace, name).trimmed().toString();
}

void readEnclosure(QXmlStreamReader& reader, UpdateRelease& release) {
    const QXmlStreamAttributes attributes = reader.attributes();
    release.url =
        QUrl(attributes.value(QLatin1String("url")).trimmed().toString(), QUrl::StrictMode);
    bool isNumber = false;
    const qint64 length = attributes.value(QLatin1String("length")).trimmed().toLongLong(&isNumber);
    release.length = isNumber && length >= 0 ? length : -1;
    release.type = attributes.value(QLatin1String("type")).trimmed().toString();
    release.operatingSystem = ownAttribute(attributes, QLatin1String("os"));
    release.signature = ownAttribute(attributes, QLatin1String("edSignature"));
    reader.skipCurrentElement();
}

QString readText(QXmlStreamReader& reader) {
    return reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
}

UpdateRelease readItem(QXmlStreamReader& reader) {
    UpdateRelease release;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == u"enclosure" && reader.namespaceUri().isEmpty())
            readEnclosure(reader, release);
        else if (!isOwn(reader))
            reader.skipCurrentElement();
        else if (name == u"version")
            release.version = readText(reader);
        else if (name == u"shortVersionString")
            release.displayVersion = readText(reader);
        else if (name == u"minimumSystemVersion")
            release.minimumSystemVersion = readText(reader);
        else if (name == u"releaseNotesLink")
            release.releaseNotes = QUrl(readText(reader), QUrl::StrictMode);
        else
            reader.skipCurrentElement();
    }
    return release;
}

void readChannel(QXmlStreamReader& reader, QList<UpdateRelease>& releases) {
    while (reader.readNextStartElement()) {
        if (reader.name() == u"item" && reader.namespaceUri().isEmpty())
            releases.append(readItem(reader));
        else
            reader.skipCurrentElement();
    }
}

bool meetsMinimumSystem(const UpdateRelease& release, const QString& systemVersion) {
    if (release.minimumSystemVersion.isEmpty()) return true;
    return !(UpdateVersion::compare(systemVersion, release.minimumSystemVersion) < 0);
}

} // namespace

namespace UpdateFeed {

QString thisOperatingSystem() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}

std::optional<QList<UpdateRelease>> parse(const QByteArray& document) {
    QXmlStreamReader reader(document);
    if (!reader.readNextStartElement() || reader.name() != u"rss") return std::nullopt;
    QList<UpdateRelease> releases;
    while (reader.readNextStartElement()) {
        if (reader.name() == u"channel")
            readChannel(reader, releases);
        else
            reader.skipCurrentElement();
    }
    // Reading to the end catches a document that is cut off or has trailing garbage.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError()) return std::nullopt;
    return releases;
}

std::optional<UpdateRelease> newest(const QList<UpdateRelease>& releases,
                                    const QString& operatingSystem, const QString& systemVersion) {
    std::optional<UpdateRelease> best;
    for (const UpdateRelease& release : releases) {
        if (release.operatingSystem != operatingSystem) continue;
        if (!UpdateVersion::isValid(release.version)) continue;
        if (!meetsMinimumSystem(release, systemVersion)) continue;
        if (!best || UpdateVersion::compare(release.version, best->version) > 0) best = release;
    }
    return best;
}

} // namespace UpdateFeed
