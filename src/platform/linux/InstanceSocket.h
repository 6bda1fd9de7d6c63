#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>

class QSocketNotifier;
class QTimer;

// The running application's door: a Unix-domain stream socket that later launches connect to,
// each sending its command line once and reading the answer, which is also the acknowledgement
// that the running application has acted on it.
class InstanceSocket final : public QObject {
  public:
    // Takes a later launch's arguments and platform data; gives the answer for it.
    using Handler = std::function<QString(const QStringList&, const QVariantMap&)>;
    enum class Outcome {
        Owned,        // this process listens now
        Taken,        // a running application of this user acknowledged the launch
        Unresponsive, // one listens, or did, but acknowledged nothing in time
        Unavailable,  // no door here: the path does not fit, or is not this user's
    };

    // Listens at `path` and, while it lives, hands each later launch to `handler`; or, when a
    // running application of this user listens there already, passes it `arguments` and waits
    // about two seconds at most for its acknowledgement, whose answer goes to `answer`. A socket
    // left by an application that crashed is replaced. Later launches that come at the same
    // moment take turns through a lock file beside the socket. `path` must lie in a folder only
    // this user can enter.
    static Outcome openOrPass(const QString& path, const QStringList& arguments,
                              const QVariantMap& platformData, Handler handler, QObject* parent,
                              QString* answer);

    ~InstanceSocket() override;

  private:
    // One later launch's connection and what it has sent so far.
    struct Caller {
        QSocketNotifier* notifier = nullptr;
        QTimer* deadline = nullptr; // running while the message is incomplete
        QByteArray bytes;
        quint64 order = 0; // of acceptance
    };

    InstanceSocket(int listener, const QByteArray& path, Handler handler, QObject* parent);
    void acceptPending();
    void pauseAccepting();
    void admit(int connection);
    bool dropOldestReader();
    void read(int connection);
    void answer(int connection, const QString& answer);
    void hangUp(int connection);

    int m_listener;
    QSocketNotifier* m_acceptor = nullptr;
    QTimer* m_acceptPause = nullptr;
    QByteArray m_path;
    // The socket file this object made, so that it removes no other.
    quint64 m_device = 0;
    quint64 m_inode = 0;
    Handler m_handler;
    std::map<int, Caller> m_callers;
    quint64 m_accepted = 0;
};
