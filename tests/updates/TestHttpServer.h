#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QUrl>

#include <chrono>

class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for the updater's tests. Each path has a behaviour:
// answer in full, answer with an error, redirect, send half the body and close or hang, trickle
// the body a byte at a time, or never answer at all.
class TestHttpServer : public QObject {
    Q_OBJECT

  public:
    enum class Behaviour { Answer, CloseHalfway, HangHalfway, NeverAnswer, Redirect, Trickle };

    // How often a trickling route sends its next byte: far more often than any stall timeout the
    // tests set, so only a limit on the whole transfer can stop it.
    static constexpr std::chrono::milliseconds trickleInterval{50};

    struct Route {
        Behaviour behaviour = Behaviour::Answer;
        QByteArray body;
        int status = 200;
        QByteArray location; // for Redirect
    };

    TestHttpServer();

    QUrl url(const QString& path) const;
    void serve(const QString& path, const QByteArray& body) {
        m_routes.insert(path, {Behaviour::Answer, body});
    }
    void route(const QString& path, const Route& route) { m_routes.insert(path, route); }
    int requests(const QString& path) const { return m_requests.count(path); }
    // Bytes of body handed to the network for `path` so far.
    qint64 sent(const QString& path) const { return m_sent.value(path); }

  private:
    void accept();
    void read(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const QString& path);
    void trickle(QTcpSocket* socket, const QByteArray& body);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QList<QString> m_requests;
    QHash<QString, qint64> m_sent;
};
