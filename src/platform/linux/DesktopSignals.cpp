#include "platform/DesktopSignals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString appId = QStringLiteral("io.orvanta.Orvanta");
// The taskbar finds its entry by the desktop file named here.
const QString launcherUri = QStringLiteral("application://io.orvanta.Orvanta.desktop");
const QString launcherPath = QStringLiteral("/io/orvanta/Orvanta/LauncherEntry");

QDBusMessage notificationCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), method);
}

QDBusMessage notifyCall(const QString& summary, const QString& body) {
    QDBusMessage call = notificationCall(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), appId}};
    call << QStringLiteral("Orvanta") << 0u << appId << summary << body << QStringList() << hints
         << -1;
    return call;
}

void updateLauncherEntry(const QVariantMap& properties) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage update = QDBusMessage::createSignal(
        launcherPath, QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    update << launcherUri << properties;
    bus.send(update);
}

} // namespace

namespace DesktopSignals {

void showProgress(double fraction) {
    updateLauncherEntry(
        {{QStringLiteral("progress"), fraction}, {QStringLiteral("progress-visible"), true}});
}

void hideProgress() {
    updateLauncherEntry(
        {{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), false}});
}

// Sent without waiting for the answer: a missing notification server only makes the bus answer
// with an error that nobody needs. A server with the capability "body-markup" reads the body as
// markup, so there it is escaped: a file name such as "Rip (A&B).iso" shows as it is.
void notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    const QDBusMessage ask = notificationCall(QStringLiteral("GetCapabilities"));
    auto* asked = new QDBusPendingCallWatcher(bus.asyncCall(ask));
    QObject::connect(asked, &QDBusPendingCallWatcher::finished, asked,
                     [bus, summary, body](QDBusPendingCallWatcher* answer) {
                         answer->deleteLater();
                         const QDBusPendingReply<QStringList> capabilities = *answer;
                         const bool markup =
                             capabilities.isValid() &&
                             capabilities.value().contains(QStringLiteral("body-markup"));
                         QDBusConnection(bus).asyncCall(
                             notifyCall(summary, markup ? body.toHtmlEscaped() : body));
                     });
}

} // namespace DesktopSignals
