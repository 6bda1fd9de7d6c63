#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslServer>
#include <QString>
#include <QTcpServer>

// A small HTTP/1.1 file server on 127.0.0.1 that answers GET for the files of one folder,
// honours "Range: bytes=N-" with 206 Partial Content, and remembers what it was asked. It can
// be told to lie about the files it serves, to send them slowly, and to answer over TLS (https)
// instead.
class RangeHttpServer : public QObject {
    Q_OBJECT
  public:
    enum class Lie {
        None,
        Endless,     // no length, and far more bytes than the file has
        Oversized,   // announces and sends the file twice over
        Stalls,      // announces the whole file, sends a little, then nothing more
        DamagedOnce, // the first answer for each file has one byte changed
        EndsEarly,   // announces the whole file, sends half of it, then closes the connection
    };
    Q_ENUM(Lie)
    struct Request {
        QString path;
        QByteArray range; // the Range header, empty when there was none
        int status = 0;
    };

    explicit RangeHttpServer(const QString& folder, QObject* parent = nullptr);
    void setLie(Lie lie) { m_lie = lie; }
    // A true answer's body goes out `bytes` at a time, one piece every 10 ms.
    void setPace(qsizetype bytes) { m_pace = bytes; }
    // Before listen: https, with the certificate and key that `identity` holds.
    void useTls(const QSslConfiguration& identity);
    bool listen();
    QString baseUrl() const;
    const QList<Request>& requests() const { return m_requests; }

  private:
    void accept();
    void serve(class QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& head);
    bool lie(QTcpSocket* socket, Request& request, const QByteArray& body);
    void sendWithoutEnd(QTcpSocket* socket, const QByteArray& body);
    void sendSlowly(QTcpSocket* socket, const QByteArray& body);
    QTcpServer& server() { return m_tls ? m_tlsServer : m_server; }
    const QTcpServer& server() const { return m_tls ? m_tlsServer : m_server; }

    QTcpServer m_server;
    QSslServer m_tlsServer;
    bool m_tls = false;
    QString m_folder;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<Request> m_requests;
    Lie m_lie = Lie::None;
    qsizetype m_pace = 0;
};
