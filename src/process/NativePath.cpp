#include "process/NativePath.h"

#include <QDir>

#include <cstdlib>
#include <memory>

#include <unistd.h>

extern char** environ;

namespace {

constexpr char16_t escapeBase = 0xDC00;

// What a lead byte says of its sequence: its length, the code point bits it carries, and the
// allowed range of the second byte, which rules out overlong forms (E0, F0), surrogates (ED) and
// values above U+10FFFF (F4). A length of 0: no sequence starts with this byte.
struct Lead {
    qsizetype length = 0;
    char32_t bits = 0;
    uchar low = 0x80, high = 0xBF;
};

Lead leadOf(uchar byte) {
    if (byte < 0x80) return {1, byte};
    if (byte >= 0xC2 && byte <= 0xDF) return {2, char32_t(byte & 0x1F)};
    if (byte >= 0xE0 && byte <= 0xEF)
        return {3, char32_t(byte & 0x0F), uchar(byte == 0xE0 ? 0xA0 : 0x80),
                uchar(byte == 0xED ? 0x9F : 0xBF)};
    if (byte >= 0xF0 && byte <= 0xF4)
        return {4, char32_t(byte & 0x07), uchar(byte == 0xF0 ? 0x90 : 0x80),
                uchar(byte == 0xF4 ? 0x8F : 0xBF)};
    return {};
}

struct Sequence {
    qsizetype length = 0; // 0: not a valid sequence
    char32_t codePoint = 0;
};

// The valid UTF-8 sequence at the start of `bytes`, if there is one.
Sequence validSequence(QByteArrayView bytes) {
    const Lead lead = leadOf(uchar(bytes[0]));
    if (lead.length == 0 || bytes.size() < lead.length) return {};
    if (lead.length > 1 && (uchar(bytes[1]) < lead.low || uchar(bytes[1]) > lead.high)) return {};
    char32_t codePoint = lead.bits;
    for (qsizetype i = 1; i < lead.length; ++i) {
        const uchar byte = uchar(bytes[i]);
        if ((byte & 0xC0) != 0x80) return {}; // not a continuation byte
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    return {lead.length, codePoint};
}

bool isEscape(QStringView text, qsizetype at) {
    const char16_t unit = text[at].unicode();
    if (unit < escapeBase + 0x80 || unit > escapeBase + 0xFF) return false;
    return at == 0 || !text[at - 1].isHighSurrogate();
}

} // namespace

namespace NativePath {

QString decode(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const Sequence sequence = validSequence(bytes.sliced(at));
        if (sequence.length == 0) {
            text.append(QChar(char16_t(escapeBase + uchar(bytes[at]))));
            ++at;
            continue;
        }
        if (QChar::requiresSurrogates(sequence.codePoint)) {
            text.append(QChar(QChar::highSurrogate(sequence.codePoint)));
            text.append(QChar(QChar::lowSurrogate(sequence.codePoint)));
        } else {
            text.append(QChar(char16_t(sequence.codePoint)));
        }
        at += sequence.length;
    }
    return text;
}

QByteArray encode(QStringView path) {
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype runStart = 0; // the text since the last escape, written as Qt writes UTF-8
    for (qsizetype at = 0; at < path.size(); ++at) {
        if (!isEscape(path, at)) continue;
        bytes.append(path.sliced(runStart, at - runStart).toUtf8());
        bytes.append(char(path[at].unicode() - escapeBase));
        runStart = at + 1;
    }
    bytes.append(path.sliced(runStart).toUtf8());
    return bytes;
}

QString currentFolder() {
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder ? decode(folder.get()) : QString();
}

QString absolute(const QString& path, const QString& folder) {
    if (QDir::isAbsolutePath(path) || folder.isEmpty()) return QDir::cleanPath(path);
    return QDir::cleanPath(folder + QLatin1Char('/') + path);
}

QProcessEnvironment systemEnvironment() {
    QProcessEnvironment environment;
    for (char** variable = environ; *variable; ++variable) {
        const QByteArrayView assignment(*variable);
        const qsizetype equals = assignment.indexOf('=');
        if (equals <= 0) continue;
        environment.insert(decode(assignment.first(equals)), decode(assignment.sliced(equals + 1)));
    }
    return environment;
}

} // namespace NativePath
