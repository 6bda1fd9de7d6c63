#include "platform/linux/InstanceBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>

namespace {

const QString objectPath = QStringLiteral("/io/orvanta/Orvanta/Instance");
const QString interfaceName = QStringLiteral("io.orvanta.Orvanta.Instance");
// A later launch gives up waiting for the answer well within a second.
constexpr int passTimeoutMs = 700;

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

InstanceBus::Passed InstanceBus::pass(QDBusConnection bus, const QString& name,
                                      const QStringList& arguments,
                                      const QVariantMap& platformData) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(name, objectPath, interfaceName, QStringLiteral("Relaunch"));
    call << arguments << platformData;
    const QDBusMessage reply = bus.call(call, QDBus::Block, passTimeoutMs);
    if (reply.type() != QDBusMessage::ErrorMessage) return Passed::Delivered;
    const QString error = reply.errorName();
    return error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
                   error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner")
               ? Passed::NobodyThere
               : Passed::Delivered;
}

void InstanceBus::Relaunch(const QStringList& arguments, const QVariantMap& platformData) {
    QTimer::singleShot(0, this,
                       [this, arguments, platformData] { m_handler(arguments, platformData); });
}
