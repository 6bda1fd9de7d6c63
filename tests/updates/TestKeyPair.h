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

  private:
    QByteArray m_publicKey;
    QByteArray m_secretKey;
};
