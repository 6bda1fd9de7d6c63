#include "process/NativePath.h"

#include <algorithm>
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

// `path` (absolute) with the symbolic links of its longest existing start resolved; the rest,
// which does not exist yet, as written.
QByteArray withExistingStartResolved(const QByteArray& path) {
    for (qsizetype end = path.size(); end > 0; end = path.lastIndexOf('/', end - 1)) {
        const std::unique_ptr<char, decltype(&std::free)> real(
            ::realpath(path.left(end).constData(), nullptr), &std::free);
        if (!real) continue;
        const QByteArray start(real.get());
        return (start == "/" ? QByteArray() : start) + path.sliced(end);
    }
    return path;
}

// An absolute path without empty, "." or ".." components, naming what the system would find.
// Cutting "x/.." off as text is wrong when x is a symbolic link: the system goes to the parent
// of the link's target. So before each "..", the folder so far has its links resolved as far
// as it exists; the part that does not exist yet is cut as text, since the folders made there
// later are plain folders. A path without ".." is never looked up.
QByteArray resolvedAbsolute(const QByteArray& path) {
    QByteArray resolved; // no trailing slash; empty for the root
    for (const QByteArray& component : path.split('/')) {
        if (component.isEmpty() || component == ".") continue;
        if (component == "..") {
            resolved = withExistingStartResolved(resolved);
            resolved.truncate(std::max<qsizetype>(resolved.lastIndexOf('/'), 0));
            continue;
        }
        resolved += '/' + component;
    }
    return resolved.isEmpty() ? QByteArrayLiteral("/") : resolved;
}

// A relative path that cannot be resolved: its ".." components stay for the system to resolve.
QByteArray withoutEmptyOrDotComponents(const QByteArray& path) {
    QByteArrayList kept;
    for (const QByteArray& component : path.split('/'))
        if (!component.isEmpty() && component != ".") kept.append(component);
    return kept.isEmpty() ? QByteArrayLiteral(".") : kept.join('/');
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
    // Not QDir::isAbsolutePath, which takes ":name" for one of Qt's resources.
    const bool relative = !path.startsWith(QLatin1Char('/'));
    if (relative && folder.isEmpty()) return decode(withoutEmptyOrDotComponents(encode(path)));
    return decode(resolvedAbsolute(encode(relative ? folder + QLatin1Char('/') + path : path)));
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
