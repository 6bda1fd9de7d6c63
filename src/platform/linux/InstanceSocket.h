#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QLocalServer;
class QLocalSocket;

// The running application's door where there is no session bus: a local socket that later
// launches connect to, each sending its command line once.
class InstanceSocket final : public QObject {
  public:
    using Handler = std::function<void(const QStringList&, const QVariantMap&)>;
    enum class Outcome { Owned, Taken, Unavailable };

    // Listens at `path` and, while it lives, hands each later launch to `handler`; or, when a
    // running application listens there already, passes it `arguments` (Taken). A socket left
    // by an application that crashed is replaced. Later launches that come at the same moment
    // take turns through a lock file beside the socket.
    static Outcome openOrPass(const QString& path, const QStringList& arguments,
                              const QVariantMap& platformData, Handler handler, QObject* parent);

  private:
    InstanceSocket(QLocalServer* server, Handler handler, QObject* parent);
    void accept(QLocalServer* server);
    void read(QLocalSocket* socket);

    Handler m_handler;
};
