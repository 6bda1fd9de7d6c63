#include "main/updates/UpdateSignature.h"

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

bool verifyFile(const QString& path, const QByteArray& signature, const QByteArray& publicKey) {
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    if (sodium_init() < 0) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // Mapped rather than read: an archive may be large, and the signature covers all of it.
    const qint64 size = file.size();
    const uchar* content = size > 0 ? file.map(0, size) : nullptr;
    if (size > 0 && !content) return false;
    static const unsigned char empty = 0;
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               content ? content : &empty, static_cast<unsigned long long>(size),
               reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

} // namespace UpdateSignature
