#include "platform/linux/InstanceBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>

namespace {

const QString objectPath = QStringLiteral("/io/orvanta/Orvanta/Instance");
const QString interfaceName = QStringLiteral("io.orvanta.Orvanta.Instance");
// A later launch waits this long for the running application's answer; a running application
// that is busy (its launch still asking the install script) takes the call later all the same.
constexpr int answerTimeoutMs = 5000;

} // namespace

InstanceBus::InstanceBus(QDBusConnection bus, Handler handler, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_handler(std::move(handler)) {}

// The object is in place before the name is taken, so that no call finds the name without it.
InstanceBus::Outcome InstanceBus::open(QDBusConnection bus, const QString& name, Handler handler,
                                       QObject* parent) {
    auto* door = new InstanceBus(bus, std::move(handler), parent);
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

// Without an answer in time (the owner may be busy for a while) the call has still reached the
// owner's queue, unless the name has no owner any more: the bus handles a connection's messages
// in order, so once it answers the question after it, the call is where it goes.
InstanceBus::Passed InstanceBus::pass(QDBusConnection bus, const QString& name,
                                      const QStringList& arguments, const QVariantMap& platformData,
                                      QString* answer) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(name, objectPath, interfaceName, QStringLiteral("Relaunch"));
    call.setAutoStartService(false);
    call << arguments << platformData;
    const QDBusMessage reply = bus.call(call, QDBus::Block, answerTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        if (!reply.arguments().isEmpty()) *answer = reply.arguments().constFirst().toString();
        return Passed::Delivered;
    }
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(name);
    return owned.isValid() && owned.value() ? Passed::Delivered : Passed::NobodyThere;
}

QString InstanceBus::Relaunch(const QStringList& arguments, const QVariantMap& platformData,
                              const QDBusMessage& call) {
    call.setDelayedReply(true);
    QTimer::singleShot(0, this, [this, arguments, platformData, call] {
        m_bus.send(call.createReply(m_handler(arguments, platformData)));
    });
    return {};
}
