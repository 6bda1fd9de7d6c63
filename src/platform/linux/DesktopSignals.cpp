#include "platform/DesktopSignals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString appId = QStringLiteral("io.orvanta.Orvanta");
// The taskbar finds its entry by the desktop file named here.
const QString launcherUri = QStringLiteral("application://io.orvanta.Orvanta.desktop");
const QString launcherPath = QStringLiteral("/io/orvanta/Orvanta/LauncherEntry");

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
// with an error that nobody needs.
void notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), appId}};
    call << QStringLiteral("Orvanta") << 0u << appId << summary << body << QStringList() << hints
         << -1;
    bus.asyncCall(call);
}

} // namespace DesktopSignals
