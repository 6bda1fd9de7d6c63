#include "main/NativePath.h"

#include <QDir>

#include <cstdlib>
#include <memory>

#include <unistd.h>

extern char** environ;

namespace {

constexpr char16_t escapeBase = 0xDC00;

bool isContinuation(uchar byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of `bytes` and the code point it encodes,
// or a length of 0 when the sequence is not valid. The ranges of the second byte exclude
// overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
struct Sequence {
    qsizetype length = 0;
    char32_t codePoint = 0;
};

Sequence validSequence(QByteArrayView bytes) {
    const uchar lead = uchar(bytes[0]);
    if (lead < 0x80) return {1, lead};
    qsizetype length = 0;
    uchar low = 0x80, high = 0xBF; // allowed range of the second byte
    char32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {};
    }
    if (bytes.size() < length) return {};
    const uchar second = uchar(bytes[1]);
    if (second < low || second > high) return {};
    for (qsizetype i = 1; i < length; ++i) {
        const uchar byte = uchar(bytes[i]);
        if (!isContinuation(byte)) return {};
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    return {length, codePoint};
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
