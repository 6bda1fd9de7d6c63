#pragma once

#include <QByteArray>
#include <QString>

// An Ed25519 key pair made for one test, signing the way a release is signed.
class TestKeyPair {
  public:
    TestKeyPair();

    QByteArray publicKey() const { return m_publicKey; }
    QString publicKeyBase64() const { return QString::fromLatin1(m_publicKey.toBase64()); }
    QByteArray sign(const QByteArray& message) const;
    QString signBase64(const QByteArray& message) const {
        return QString::fromLatin1(sign(message).toBase64());
    }
    // The base64 signature a release of `version` with this archive carries in its feed: the
    // version, the archive's length and its SHA-256 digest, as the signing recipe writes them.
    QString signRelease(const QString& version, const QByteArray& archive) const;

  private:
    QByteArray m_publicKey;
    QByteArray m_secretKey;
};
