#include "updates/UpdateSignature.h"

#include "updates/UpdateVersion.h"

#include <QCryptographicHash>
#include <QFile>

#include <sodium.h>

namespace {

QByteArray decodeExactly(const QString& base64, qsizetype size) {
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.trimmed().toLatin1(),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size) return {};
    return decoded.decoded;
}

} // namespace

namespace UpdateSignature {

QByteArray decodePublicKey(const QString& base64) {
    return decodeExactly(base64, crypto_sign_PUBLICKEYBYTES);
}

QByteArray decodeSignature(const QString& base64) {
    return decodeExactly(base64, crypto_sign_BYTES);
}

QByteArray releaseMessage(const QString& version, qint64 length, const QByteArray& sha256) {
    return "Orvanta update\nversion " + version.toUtf8() + "\nlength " +
           QByteArray::number(length) + "\nsha256 " + sha256.toHex() + '\n';
}

bool verifyRelease(const QString& path, const QString& version, const QByteArray& signature,
                   const QByteArray& publicKey) {
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    if (!UpdateVersion::isValid(version) || sodium_init() < 0) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    if (!digest.addData(&file)) return false;
    // The length of what was digested, not what the file system says now.
    const QByteArray message = releaseMessage(version, file.pos(), digest.result());
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()),
               static_cast<unsigned long long>(message.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

} // namespace UpdateSignature
