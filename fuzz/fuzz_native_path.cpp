// The lossless file-name text, for any bytes and any UTF-16 text. Bytes must come back exactly;
// valid UTF-8 must decode as Qt decodes it, and Qt must find an error exactly where an escape
// appears, in the same place. A path made absolute keeps its names byte for byte and loses its
// empty and "." components; one without ".." is taken as written, never looked up.
//
// Input: the bytes as they are, and the same bytes read as UTF-16 code units.
#include "FuzzCheck.h"
#include "process/NativePath.h"

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool isEscape(QStringView text, qsizetype at) {
    const char16_t unit = text[at].unicode();
    return unit >= 0xDC80 && unit <= 0xDCFF && (at == 0 || !text[at - 1].isHighSurrogate());
}

// Qt's own strict decoding, leading byte order mark kept as text (QString::fromUtf8 drops it),
// with each invalid byte as U+FFFD.
QString qtDecoded(QByteArrayView bytes, bool& valid) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    valid = !decoder.hasError();
    return text;
}

void checkBytes(QByteArrayView bytes) {
    const QString text = NativePath::decode(bytes);
    check(NativePath::encode(text) == bytes);
    check(NativePath::decode(NativePath::encode(text)) == text);

    QString replaced = text;
    bool escaped = false;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!isEscape(text, at)) continue;
        replaced[at] = QChar::ReplacementCharacter;
        escaped = true;
    }
    bool valid = false;
    check(replaced == qtDecoded(bytes, valid));
    check(valid == !escaped);
}

// Text without lone surrogates is written exactly as Qt writes UTF-8, and comes back whole.
void checkText(QStringView text) {
    bool loneSurrogate = false;
    for (qsizetype at = 0; at < text.size() && !loneSurrogate; ++at) {
        if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
            ++at;
        else
            loneSurrogate = text[at].isSurrogate();
    }
    const QByteArray bytes = NativePath::encode(text);
    check(NativePath::encode(NativePath::decode(bytes)) == bytes);
    if (loneSurrogate) return;
    check(bytes == text.toUtf8());
    check(NativePath::decode(bytes) == text);
}

QByteArrayList names(const QByteArray& path) {
    QByteArrayList kept;
    for (const QByteArray& name : path.split('/'))
        if (!name.isEmpty() && name != ".") kept.append(name);
    return kept;
}

// NUL bytes cannot be in a path, so they stand for separators here.
void checkAbsolute(QByteArray bytes) {
    bytes.replace('\0', '/');
    const QByteArray base = "/base\xff/dir";
    const QByteArray result = NativePath::encode(
        NativePath::absolute(NativePath::decode(bytes), NativePath::decode(base)));
    check(result.startsWith('/'));
    check(result == "/" || !result.endsWith('/'));
    const QByteArrayList resultNames = names(result);
    for (const QByteArray& name : resultNames)
        check(name != "..");
    if (names(bytes).contains("..")) return; // resolved through the file system
    check(resultNames == names(bytes.startsWith('/') ? bytes : base + '/' + bytes));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkBytes(QByteArrayView(data, qsizetype(size)));
    checkAbsolute(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    checkText(QStringView(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2)));
    return 0;
}
