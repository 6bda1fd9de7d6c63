/*
 * Turns the raw bytes of a status run into a Status, or into nothing. The text is cut down to one
 * line, parsed as JSON and type-checked before a Status is filled, so a caller never gets a partly
 * read one.
 */
#include "setup/Status.h"

#include "process/OutputSplitter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The last piece between line feeds that is not empty; the empty text when there is none.
QString lastNonEmptyLine(const QString& text) {
    const QStringList pieces = text.split(u'\n', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.last();
}

// One item that is not a string rejects the whole array, while an empty array gives an empty list,
// which is a valid answer.
std::optional<QStringList> stringArray(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QStringList strings;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

} // namespace

std::optional<Status> Status::fromOutput(const QByteArray& output) {
    const QString line = lastNonEmptyLine(OutputSplitter::decode(output));
    QJsonParseError error;
    // An empty line is a parse error, so output without a non-empty line ends in the return below.
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue ready = object.value(QLatin1String("ready"));
    const QJsonValue needsDisc = object.value(QLatin1String("needs_disc"));
    const std::optional<QStringList> stale = stringArray(object.value(QLatin1String("stale")));
    // A missing key reads as an undefined value and fails here like a wrong type, so the struct's
    // defaults never stand in for it.
    if (!ready.isBool() || !needsDisc.isBool() || !stale) return std::nullopt;
    Status status;
    status.ready = ready.toBool();
    status.stale = *stale;
    status.needs_disc = needsDisc.toBool();
    return status;
}
