#include "platform/linux/InstanceBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>

namespace {

const QString objectPath = QStringLiteral("/io/orvanta/Orvanta/Instance");
const QString interfaceName = QStringLiteral("io.orvanta.Orvanta.Instance");

} // namespace

InstanceBus::InstanceBus(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

// The object is in place before the name is taken, so that no call finds the name without it.
InstanceBus::Outcome InstanceBus::open(QDBusConnection bus, const QString& name, Handler handler,
                                       QObject* parent) {
    auto* door = new InstanceBus(std::move(handler), parent);
    if (!bus.registerObject(objectPath, door, QDBusConnection::ExportScriptableSlots)) {
        delete door;
        return Outcome::Unavailable;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Outcome::Owned;
    bus.unregisterObject(objectPath);
    delete door;
    return reply.isValid() ? Outcome::Taken : Outcome::Unavailable;
}

// The call goes out without waiting for the owner, which may be busy for a while; the bus
// handles a connection's messages in order, so once it answers the question after it, the call
// has reached the owner's queue, or the name has no owner any more.
InstanceBus::Passed InstanceBus::pass(QDBusConnection bus, const QString& name,
                                      const QStringList& arguments,
                                      const QVariantMap& platformData) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(name, objectPath, interfaceName, QStringLiteral("Relaunch"));
    call.setAutoStartService(false);
    call << arguments << platformData;
    if (!bus.send(call)) return Passed::NobodyThere;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(name);
    return owned.isValid() && owned.value() ? Passed::Delivered : Passed::NobodyThere;
}

void InstanceBus::Relaunch(const QStringList& arguments, const QVariantMap& platformData) {
    QTimer::singleShot(0, this,
                       [this, arguments, platformData] { m_handler(arguments, platformData); });
}
