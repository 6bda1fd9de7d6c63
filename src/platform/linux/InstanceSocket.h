#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>

class QSocketNotifier;

// The running application's door where there is no session bus: a Unix-domain stream socket
// that later launches connect to, each sending its command line once and reading the answer.
class InstanceSocket final : public QObject {
  public:
    // Takes a later launch's arguments and platform data; gives the answer for it.
    using Handler = std::function<QString(const QStringList&, const QVariantMap&)>;
    enum class Outcome { Owned, Taken, Unavailable };

    // Listens at `path` and, while it lives, hands each later launch to `handler`; or, when a
    // running application listens there already, passes it `arguments` (Taken) and waits a few
    // seconds at most for its answer, which goes to `answer`. A socket left by an application
    // that crashed is replaced. Later launches that come at the same moment take turns through a
    // lock file beside the socket. `path` must lie in a folder only this user can enter.
    static Outcome openOrPass(const QString& path, const QStringList& arguments,
                              const QVariantMap& platformData, Handler handler, QObject* parent,
                              QString* answer);

    ~InstanceSocket() override;

  private:
    // One later launch's connection and what it has sent so far.
    struct Caller {
        QSocketNotifier* notifier = nullptr;
        QByteArray bytes;
    };

    InstanceSocket(int listener, const QByteArray& path, Handler handler, QObject* parent);
    void acceptPending();
    void read(int connection);
    void answer(int connection, const QString& answer);
    void hangUp(int connection);

    int m_listener;
    QSocketNotifier* m_acceptor = nullptr;
    QByteArray m_path;
    // The socket file this object made, so that it removes no other.
    quint64 m_device = 0;
    quint64 m_inode = 0;
    Handler m_handler;
    std::map<int, Caller> m_callers;
};
