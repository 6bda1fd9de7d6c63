#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QProcessEnvironment>
#include <QString>
#include <QStringView>

// File names and environment values as the system holds them: bytes, usually but not always
// UTF-8. They are held as QString without losing a byte: valid UTF-8 decodes as usual, and each
// byte that is not part of a valid sequence becomes the lone low surrogate U+DC00 + byte
// (bytes 0x80–0xFF become U+DC80–U+DCFF), which valid UTF-8 never decodes to.
namespace NativePath {

// Strict UTF-8: overlong forms, encoded surrogates, values above U+10FFFF and truncated
// sequences are not valid, so each of their bytes is kept as an escape.
QString decode(QByteArrayView bytes);

// The inverse of decode: encode(decode(b)) == b for all bytes b. A lone U+DC80–U+DCFF (one not
// preceded by a high surrogate) becomes its byte; everything else is UTF-8 as QString::toUtf8
// writes it.
QByteArray encode(QStringView path);

// The current folder, decoded as above; empty when the system cannot tell it.
QString currentFolder();

// `path` resolved against `folder` when relative, then cleaned of empty, "." and ".."
// components as the system would resolve them: a ".." after a symbolic link leads to the parent
// of the link's target, not back to the folder that holds the link. Parts that do not exist yet
// are cleaned as text. A relative path stays relative, its ".." kept, when `folder` is empty
// (a current folder that could not be told).
QString absolute(const QString& path, const QString& folder);

// This process's environment with names and values decoded as above.
QProcessEnvironment systemEnvironment();

} // namespace NativePath
