#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The running application's door on the session bus: it owns a well-known name and answers
// the calls of later launches, which pass their command line to it.
class InstanceBus final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.orvanta.Orvanta.Instance")

  public:
    // Takes a later launch's arguments and platform data; gives the answer for it.
    using Handler = std::function<QString(const QStringList&, const QVariantMap&)>;
    enum class Outcome { Owned, Taken, Unavailable };
    enum class Passed { Delivered, NobodyThere };

    // Takes `name` on `bus` and, while it lives, hands each later launch to `handler`. Taken:
    // another process owns the name; Unavailable: the bus refused the name or the object.
    static Outcome open(QDBusConnection bus, const QString& name, Handler handler, QObject* parent);

    // Calls the owner of `name` and waits a few seconds at most for its answer, which goes to
    // `answer` (left empty when none came in time: a busy owner takes the call later).
    static Passed pass(QDBusConnection bus, const QString& name, const QStringList& arguments,
                       const QVariantMap& platformData, QString* answer);

  public slots:
    // The handler runs afterwards on the event loop; the call is answered with what it gives.
    // (Applications that answered nothing, at once, took the same call.)
    Q_SCRIPTABLE QString Relaunch(const QStringList& arguments, const QVariantMap& platformData,
                                  const QDBusMessage& call);

  private:
    InstanceBus(QDBusConnection bus, Handler handler, QObject* parent);

    QDBusConnection m_bus;
    Handler m_handler;
};
