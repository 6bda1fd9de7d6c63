#include "PrivateSessionBus.h"
#include "TestEnvironment.h"
#include "setup/Installer.h"
#include "setup/ToolsWatch.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QtTest>

namespace {

constexpr int timeoutMs = 30'000;

// A stand-in for the desktop's package installer: notes each request and accepts it, or
// refuses it as a player who cancels does.
class FakePackageKit : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Modify2")

  public:
    bool refuse = false;
    QList<QVariantList> requests;
    // Runs when a request is accepted, as the package would then arrive.
    std::function<void()> onAccepted;

  public slots:
    void InstallProvideFiles(const QStringList& files, const QString& interaction,
                             const QString& desktopId, const QVariantMap& platformData) {
        requests.append({files, interaction, desktopId, platformData});
        if (refuse) {
            sendErrorReply(QStringLiteral("org.freedesktop.PackageKit.Modify.Cancelled"),
                           QStringLiteral("Aborted by the user"));
        } else if (onAccepted) {
            onAccepted();
        }
    }
};

} // namespace

// Asking the desktop for the compiler tools, on a session bus of the test's own, and the check
// for the compiler that the install script will use ("cc" on PATH).
class TestToolsRequest : public QObject {
    Q_OBJECT

    TestEnvironment m_env;
    PrivateSessionBus m_bus;
    QString m_bin;

    QString compilerRecord() const { return m_env.root() + "/cc calls"; }

    // A "cc" on PATH that notes its arguments and ends with `status`, or with
    // `linkStatus` when asked to link (without "-fsyntax-only").
    void placeCompiler(int status, int linkStatus) {
        TestEnvironment::writeExecutable(m_bin + "/cc",
                                         "#!/bin/sh\necho \"$@\" >> '" + compilerRecord().toUtf8() +
                                             "'\ncase \" $* \" in *\" -fsyntax-only \"*) exit " +
                                             QByteArray::number(status) + ";; esac\nexit " +
                                             QByteArray::number(linkStatus) + "\n");
    }
    void placeCompiler(int status) { placeCompiler(status, status); }

    static QDBusConnection fakeSide(const QByteArray& address) {
        return QDBusConnection::connectToBus(QString::fromUtf8(address), "fake side");
    }

    // The platform's own check (the cc on PATH), watched every few milliseconds.
    static constexpr int watchIntervalMs = 20;
    static Installer::Settings settings() { return {{}, watchIntervalMs}; }

  private slots:
    void initTestCase() {
        QVERIFY2(m_bus.isRunning(), "dbus-daemon did not start");
        m_bus.becomeSessionBus();
        m_bin = m_env.root() + "/bin";
        QVERIFY(QDir().mkpath(m_bin));
        qputenv("PATH", QFile::encodeName(m_bin));
        QVERIFY(fakeSide(m_bus.address()).isConnected());
    }

    void init() {
        QFile::remove(m_bin + "/cc");
        QFile::remove(compilerRecord());
    }

    // The system's own /usr/bin/cc does not count when PATH leads the script elsewhere. The
    // check runs the compiler on a program and links one: both must work.
    void checksTheCompilerOnPath_data() {
        QTest::addColumn<int>("present"); // -1: no cc on PATH, else its exit status checking
        QTest::addColumn<int>("linking"); // its exit status linking
        QTest::addColumn<bool>("found");
        QTest::newRow("none on PATH") << -1 << -1 << false;
        QTest::newRow("one that works") << 0 << 0 << true;
        QTest::newRow("one that fails") << 1 << 1 << false;
        QTest::newRow("one that cannot link") << 0 << 1 << false;
        QTest::newRow("one that links but cannot compile") << 1 << 0 << false;
    }

    void checksTheCompilerOnPath() {
        QFETCH(int, present);
        QFETCH(int, linking);
        if (present >= 0) placeCompiler(present, linking);
        ToolsWatch tools({}, watchIntervalMs);
        QSignalSpy checked(&tools, &ToolsWatch::checked);
        tools.check();
        QVERIFY(checked.wait(timeoutMs));
        QCOMPARE(checked.size(), 1);
        QTEST(checked.first().first().toBool(), "found");
        if (present < 0) return;
        // One syntax check from standard input, one link of a shipped object.
        QStringList calls =
            QString::fromUtf8(TestEnvironment::readFile(compilerRecord())).trimmed().split(u'\n');
        calls.sort();
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0], QString("-x c -fsyntax-only -"));
        QVERIFY2(QRegularExpression("^/\\S+/main\\.o -o /\\S+/check$").match(calls[1]).hasMatch(),
                 qPrintable(calls[1]));
    }

    // The package service installs what provides the compiler's file; the watch then finds it.
    void asksForTheCompilersFile() {
        QDBusConnection side = fakeSide(m_bus.address());
        FakePackageKit packageKit;
        packageKit.onAccepted = [this] { placeCompiler(0); };
        QVERIFY(side.registerObject("/org/freedesktop/PackageKit", &packageKit,
                                    QDBusConnection::ExportAllSlots));
        QVERIFY(side.registerService("org.freedesktop.PackageKit"));

        Installer installer(settings());
        installer.setPhase(Phase::needTools());
        installer.setAskedForTools(true);
        installer.installTools();
        QTRY_COMPARE_WITH_TIMEOUT(installer.phase(), Phase::choose(), timeoutMs);
        QCOMPARE(packageKit.requests.size(), 1);
        const QVariantList request = packageKit.requests.first();
        QCOMPARE(request[0].toStringList(), QStringList{"/usr/bin/cc"});
        QCOMPARE(request[2].toString(), QString("io.orvanta.Orvanta"));
        QVERIFY(!installer.toolsRequestUnavailable());

        side.unregisterService("org.freedesktop.PackageKit");
        side.unregisterObject("/org/freedesktop/PackageKit");
    }

    // Refused, or nobody to ask: the pane names the command, and the watch goes on until the
    // tools are there.
    void refusedOrAbsentLeavesTheWatchRunning_data() {
        QTest::addColumn<bool>("service");
        QTest::newRow("refused") << true;
        QTest::newRow("no package service on the bus") << false;
    }

    void refusedOrAbsentLeavesTheWatchRunning() {
        QFETCH(bool, service);
        QDBusConnection side = fakeSide(m_bus.address());
        FakePackageKit packageKit;
        packageKit.refuse = true;
        if (service) {
            QVERIFY(side.registerObject("/org/freedesktop/PackageKit", &packageKit,
                                        QDBusConnection::ExportAllSlots));
            QVERIFY(side.registerService("org.freedesktop.PackageKit"));
        }

        Installer installer(settings());
        installer.setPhase(Phase::needTools());
        installer.setNeedsDisc(true);
        installer.setAskedForTools(true);
        installer.installTools();
        QTRY_VERIFY_WITH_TIMEOUT(installer.toolsRequestUnavailable(), timeoutMs);
        QCOMPARE(packageKit.requests.size(), service ? 1 : 0);
        QCOMPARE(installer.phase(), Phase::needTools());

        placeCompiler(0);
        QTRY_COMPARE_WITH_TIMEOUT(installer.phase(), Phase::choose(), timeoutMs);

        side.unregisterService("org.freedesktop.PackageKit");
        side.unregisterObject("/org/freedesktop/PackageKit");
    }
};

QTEST_GUILESS_MAIN(TestToolsRequest)
#include "tst_toolsrequest.moc"
