#pragma once

#include <QByteArray>
#include <QString>

// Ed25519 signatures of update archives. Keys and signatures travel as base64 text; anything
// that does not decode to the exact size is refused.
namespace UpdateSignature {

// The 32-byte public key, or an empty array when `base64` is not one.
QByteArray decodePublicKey(const QString& base64);

// The 64-byte detached signature, or an empty array when `base64` is not one.
QByteArray decodeSignature(const QString& base64);

// Whether `signature` signs the whole content of the file at `path` under `publicKey`.
bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey);

} // namespace UpdateSignature
