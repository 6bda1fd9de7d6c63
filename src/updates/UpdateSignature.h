#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures of update releases. Keys and signatures travel as base64 text; anything
// that does not decode to the exact size is refused.
namespace UpdateSignature {

// The 32-byte public key, or an empty array when `base64` is not one.
QByteArray decodePublicKey(const QString& base64);

// The 64-byte detached signature, or an empty array when `base64` is not one.
QByteArray decodeSignature(const QString& base64);

// What a release's signature signs: the version exactly as the feed announces it, and the
// length and SHA-256 digest of the archive, as four lines of text:
//
//   Orvanta update
//   version 1.2.0
//   length 12345678
//   sha256 <64 lowercase hexadecimal digits>
//
// Signing the version with the archive keeps an old archive from passing as a newer release.
QByteArray releaseMessage(const QString& version, qint64 length, const QByteArray& sha256);

// Whether `signature` signs, under `publicKey`, the release message of `version` and of the
// file at `path`. A version that is not whole numbers joined by full stops is never verified.
bool verifyRelease(const QString& path, const QString& version, const QByteArray& signature,
                   const QByteArray& publicKey);

} // namespace UpdateSignature
