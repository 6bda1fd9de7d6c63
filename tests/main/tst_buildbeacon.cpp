#include "PrivateSessionBus.h"
#include "TestEnvironment.h"
#include "main/BuildBeacon.h"
#include "setup/Installer.h"

#include <QDBusConnection>
#include <QtTest>

namespace {

constexpr int timeoutMs = 30'000;

// A notification server that notes what it is asked to show.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    QList<QStringList> shown; // app name, icon, summary, body
    QStringList capabilities;

  public slots:
    QStringList GetCapabilities() { return capabilities; }

    uint Notify(const QString& appName, uint /*replacesId*/, const QString& icon,
                const QString& summary, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& /*hints*/, int /*timeout*/) {
        shown.append({appName, icon, summary, body});
        return uint(shown.size());
    }
};

} // namespace

// A build seen from afar: its fraction on the taskbar entry and a notification when it ends
// while the window is not in front, heard by a listener on a session bus of the test's own.
class TestBuildBeacon : public QObject {
    Q_OBJECT

    TestEnvironment m_env;
    PrivateSessionBus m_bus;
    FakeNotifications m_notifications;
    QList<QVariantMap> m_updates;
    QStringList m_uris;

  public slots:
    void updated(const QString& uri, const QVariantMap& properties) {
        m_uris.append(uri);
        m_updates.append(properties);
    }

  private:
    QVariantMap lastUpdate() const {
        return m_updates.isEmpty() ? QVariantMap() : m_updates.last();
    }

    static bool showsProgress(const QVariantMap& update, double fraction) {
        return update.value("progress-visible").toBool() &&
               qFuzzyCompare(update.value("progress").toDouble(), fraction);
    }

  private slots:
    void initTestCase() {
        QVERIFY2(m_bus.isRunning(), "dbus-daemon did not start");
        m_bus.becomeSessionBus();
        QDBusConnection listener =
            QDBusConnection::connectToBus(QString::fromUtf8(m_bus.address()), "listener");
        QVERIFY(listener.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry",
                                 "Update", this, SLOT(updated(QString, QVariantMap))));
        QVERIFY(listener.registerObject("/org/freedesktop/Notifications", &m_notifications,
                                        QDBusConnection::ExportAllSlots));
        QVERIFY(listener.registerService("org.freedesktop.Notifications"));
    }

    void init() {
        m_updates.clear();
        m_uris.clear();
        m_notifications.shown.clear();
        m_notifications.capabilities = QStringList{"body"};
    }

    // The taskbar follows the fraction while the build runs and is cleared when it ends; with
    // the window in front, no notification comes.
    void taskbarFollowsTheBuild() {
        Installer installer;
        bool active = true;
        BuildBeacon beacon(&installer, [&] { return active; });
        installer.setPhase(Phase::working());
        installer.setFraction(0.25);
        QTRY_VERIFY_WITH_TIMEOUT(showsProgress(lastUpdate(), 0.25), timeoutMs);
        QCOMPARE(m_uris.last(), QString("application://io.orvanta.Orvanta.desktop"));
        installer.setFraction(0.5);
        QTRY_VERIFY_WITH_TIMEOUT(showsProgress(lastUpdate(), 0.5), timeoutMs);
        installer.setFraction(std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!lastUpdate().value("progress-visible", true).toBool(), timeoutMs);
        installer.setFraction(0.75);
        QTRY_VERIFY_WITH_TIMEOUT(showsProgress(lastUpdate(), 0.75), timeoutMs);

        const qsizetype before = m_updates.size();
        installer.setPhase(Phase::ready());
        QTRY_VERIFY_WITH_TIMEOUT(m_updates.size() > before, timeoutMs);
        QCOMPARE(lastUpdate().value("progress-visible", true).toBool(), false);

        // Only the second build, ended with the window behind others, is announced: the first
        // one's notification would have come before this one's.
        installer.setPhase(Phase::working());
        active = false;
        installer.setPhase(Phase::failed("The second build failed."));
        QTRY_VERIFY_WITH_TIMEOUT(!m_notifications.shown.isEmpty() &&
                                     m_notifications.shown.last().last() ==
                                         "The second build failed.",
                                 timeoutMs);
        QCOMPARE(m_notifications.shown.size(), 1);
    }

    // A server that reads the body as markup gets it escaped; one that shows plain text gets it
    // as it is.
    void notifiesTheEndWhenTheWindowIsNotInFront_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<Phase>("end");
        QTest::addColumn<QStringList>("notification");
        const QStringList markup{"body", "body-markup"};
        const QString named = "The build could not use /media/Rip (A&B) <1>.iso.";
        QTest::newRow("ready") << markup << Phase::ready()
                               << QStringList{"Orvanta", "io.orvanta.Orvanta",
                                              "Orvanta is ready to play.", ""};
        QTest::newRow("failed") << markup << Phase::failed("The disc image is damaged.")
                                << QStringList{"Orvanta", "io.orvanta.Orvanta",
                                               "Orvanta could not be built",
                                               "The disc image is damaged."};
        QTest::newRow("a file name, markup server")
            << markup << Phase::failed(named)
            << QStringList{"Orvanta", "io.orvanta.Orvanta", "Orvanta could not be built",
                           "The build could not use /media/Rip (A&amp;B) &lt;1&gt;.iso."};
        QTest::newRow("a file name, plain server")
            << QStringList{"body"} << Phase::failed(named)
            << QStringList{"Orvanta", "io.orvanta.Orvanta", "Orvanta could not be built", named};
    }

    void notifiesTheEndWhenTheWindowIsNotInFront() {
        QFETCH(QStringList, capabilities);
        QFETCH(Phase, end);
        m_notifications.capabilities = capabilities;
        Installer installer;
        BuildBeacon beacon(&installer, [] { return false; });
        installer.setPhase(Phase::ready()); // not a build's end: nothing ran
        installer.setPhase(Phase::working());
        installer.setPhase(end);
        QTRY_COMPARE_WITH_TIMEOUT(m_notifications.shown.size(), 1, timeoutMs);
        QTEST(m_notifications.shown.first(), "notification");
    }
};

QTEST_GUILESS_MAIN(TestBuildBeacon)
#include "tst_buildbeacon.moc"
