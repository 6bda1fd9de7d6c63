#pragma once

#include <QDBusConnection>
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
    using Handler = std::function<void(const QStringList&, const QVariantMap&)>;
    enum class Outcome { Owned, Taken, Unavailable };
    enum class Passed { Delivered, NobodyThere };

    // Takes `name` on `bus` and, while it lives, hands each later launch to `handler`. Taken:
    // another process owns the name; Unavailable: the bus refused the name or the object.
    static Outcome open(QDBusConnection bus, const QString& name, Handler handler, QObject* parent);

    // Calls the owner of `name`, without waiting for its answer.
    static Passed pass(QDBusConnection bus, const QString& name, const QStringList& arguments,
                       const QVariantMap& platformData);

  public slots:
    // The handler runs afterwards on the event loop.
    Q_SCRIPTABLE void Relaunch(const QStringList& arguments, const QVariantMap& platformData);

  private:
    InstanceBus(Handler handler, QObject* parent);

    Handler m_handler;
};
