/*
 * Makes a fresh libsodium key pair and signs with it. Both buffers get their full size up front
 * because the library writes straight into them, and signRelease turns a release into the fixed
 * text that gets signed.
 */
#include "TestKeyPair.h"

#include <QCryptographicHash>

#include <sodium.h>

TestKeyPair::TestKeyPair()
    : m_publicKey(crypto_sign_PUBLICKEYBYTES, '\0'), m_secretKey(crypto_sign_SECRETKEYBYTES, '\0') {
    if (sodium_init() < 0) qFatal("libsodium could not start");
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(m_publicKey.data()),
                        reinterpret_cast<unsigned char*>(m_secretKey.data()));
}

QByteArray TestKeyPair::sign(const QByteArray& message) const {
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         message.size(),
                         reinterpret_cast<const unsigned char*>(m_secretKey.constData()));
    return signature;
}

QString TestKeyPair::signRelease(const QString& version, const QByteArray& archive) const {
    const QByteArray digest = QCryptographicHash::hash(archive, QCryptographicHash::Sha256);
    // Version, length and digest are all in the signed text, so a change to one of them, even 1.2
    // to 1.2.0, makes the signature fail.
    return signBase64("Orvanta update\nversion " + version.toUtf8() + "\nlength " +
                      QByteArray::number(archive.size()) + "\nsha256 " + digest.toHex() + "\n");
}
