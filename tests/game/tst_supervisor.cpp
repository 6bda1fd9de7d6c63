#include "TestEnvironment.h"
#include "base/CommandLine.h"
#include "base/Paths.h"
#include "game/Game.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <system_error>

namespace {

// Makes descriptor 2 of this process something else for the length of a scope.
class StandardErrorAs {
  public:
    explicit StandardErrorAs(int fd) : m_saved(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
    ~StandardErrorAs() {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

  private:
    int m_saved;
};

int makeStatus(int exitCode, int signal = 0, bool core = false) {
    return (exitCode << 8) | signal | (core ? 0x80 : 0);
}

} // namespace

// The supervisor starts this very test program again; with ORV_PLAY set it plays the fixture game.
class TestSupervisor : public QObject {
    Q_OBJECT

    TestEnvironment m_env;
    QString m_record;

    // Starts the game with standard error on `fd` and waits for `done`.
    int runGame(int fd) {
        std::optional<int> status;
        int calls = 0;
        {
            StandardErrorAs redirect(fd);
            Game::start([&](int s) {
                ++calls;
                status = s;
                if (QThread::currentThread() != qApp->thread()) calls += 100;
            });
        }
        if (!QTest::qWaitFor([&] { return status.has_value(); }, 20000)) return -1;
        return calls == 1 ? *status : -2;
    }

    int runGameWithoutTerminal() {
        int pipeEnds[2];
        ::pipe(pipeEnds);
        const int status = runGame(pipeEnds[1]);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return status;
    }

  private slots:
    void initTestCase() {
        const QString home = m_env.root() + "/game home";
        qputenv("ORV_HOME", QFile::encodeName(home));
        QDir().mkpath(home + "/build/host");
        QVERIFY(QFile::copy(ORV_FIXTURE_GAME, Paths::library()));
        m_record = m_env.root() + "/record";
        qputenv("ORV_FIXTURE_OUT", QFile::encodeName(m_record));
    }

    void cleanup() {
        qunsetenv("ORV_FIXTURE_END");
        qunsetenv("ORV_FIXTURE_ENV");
    }

    void rotatesTheGameLogWithoutATerminal() {
        QDir(Paths::logs()).removeRecursively();
        QCOMPARE(runGameWithoutTerminal(), 0);
        const QByteArray first = TestEnvironment::readFile(Paths::gameLog());
        QVERIFY2(first.contains("fixture game on stdout") &&
                     first.contains("fixture game on stderr"),
                 first);
        QCOMPARE(runGameWithoutTerminal(), 0);
        QCOMPARE(TestEnvironment::readFile(Paths::logs() + "/orv.1.log"), first);
        const QByteArray second = TestEnvironment::readFile(Paths::gameLog());
        QVERIFY(second.contains("fixture game on stdout"));
        QVERIFY(second != first); // each run prints its own process id
    }

    void leavesLogsAloneOnATerminal() {
        QDir(Paths::logs()).removeRecursively();
        int master = -1, slave = -1;
        QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
        QCOMPARE(runGame(slave), 0);
        ::close(slave);
        QByteArray shown;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, n);
        ::close(master);
        QVERIFY2(shown.contains("fixture game on stderr"), shown);
        QVERIFY(!QFile::exists(Paths::logs()));
    }

    void childEnvironment() {
        qputenv("ORV_PLAY", "previous value");
        qputenv("ORV_TEST_MARK", "kept = as it is");
        qputenv("ORV_FIXTURE_ENV", "ORV_PLAY,ORV_HOME,ORV_TEST_MARK");
        const int status = runGameWithoutTerminal();
        qunsetenv("ORV_PLAY");
        QCOMPARE(status, 0);
        const QByteArray record = TestEnvironment::readFile(m_record);
        QVERIFY(record.contains(QByteArray("ORV_PLAY=1") + '\0'));
        QVERIFY(record.contains("ORV_HOME=" + QFile::encodeName(Paths::home()) + '\0'));
        QVERIFY(record.contains(QByteArray("ORV_TEST_MARK=kept = as it is") + '\0'));
    }

    void childArgumentsAreOurs() {
        QCOMPARE(runGameWithoutTerminal(), 0);
        const QByteArray record = TestEnvironment::readFile(m_record);
        const QList<QByteArray> received = record.mid(record.indexOf('\n') + 1).split('\0');
        QCOMPARE(received.value(0), QByteArray(CommandLine::arguments().front().c_str()));
        QCOMPARE(received.value(1), QByteArray("--game"));
    }

    void waitStatusReachesDone_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<bool>("unloadable");
        QTest::newRow("exit 0") << "exit:0" << false << false;
        QTest::newRow("exit 2") << "exit:2" << false << true;
        QTest::newRow("exit 3") << "exit:3" << true << false;
        QTest::newRow("segmentation fault") << "signal:11" << true << false;
    }

    void waitStatusReachesDone() {
        QFETCH(QString, end);
        QFETCH(bool, crashed);
        QFETCH(bool, unloadable);
        qputenv("ORV_FIXTURE_END", end.toUtf8());
        const int status = runGameWithoutTerminal();
        QVERIFY(status >= 0);
        QCOMPARE(Game::crashed(status), crashed);
        QCOMPARE(Game::unloadable(status), unloadable);
    }

    void failedSpawnThrowsAndNeverCallsDone() {
        // A game log that cannot be opened makes the spawn fail with the open's error.
        QDir(Paths::logs()).removeRecursively();
        QDir().mkpath(Paths::gameLog());
        QDir().mkpath(Paths::logs() + "/orv.1.log/kept");
        bool called = false;
        int pipeEnds[2];
        ::pipe(pipeEnds);
        try {
            StandardErrorAs redirect(pipeEnds[1]);
            Game::start([&](int) { called = true; });
            QFAIL("Game::start did not throw");
        } catch (const std::system_error& error) {
            QCOMPARE(error.code().value(), EISDIR);
            QCOMPARE(error.code().category(), std::generic_category());
        }
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        QCoreApplication::processEvents();
        QVERIFY(!called);
        QDir(Paths::logs()).removeRecursively();
    }

    void classification_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<bool>("unloadable");
        QTest::newRow("exit 0") << makeStatus(0) << false << false;
        QTest::newRow("exit 1") << makeStatus(1) << false << false;
        QTest::newRow("exit 2") << makeStatus(2) << false << true;
        QTest::newRow("exit 2 with the core bit") << makeStatus(2, 0, true) << false << true;
        QTest::newRow("exit 3") << makeStatus(3) << true << false;
        QTest::newRow("exit 255") << makeStatus(255) << false << false;
        QTest::newRow("killed") << makeStatus(0, SIGKILL) << true << false;
        QTest::newRow("segfault with core") << makeStatus(0, SIGSEGV, true) << true << false;
        QTest::newRow("signal with exit code bits of 2") << makeStatus(2, SIGTERM) << true << false;
        QTest::newRow("stopped") << makeStatus(SIGSTOP, 0x7f) << false << false;
    }

    void classification() {
        QFETCH(int, status);
        QFETCH(bool, crashed);
        QFETCH(bool, unloadable);
        QCOMPARE(Game::crashed(status), crashed);
        QCOMPARE(Game::unloadable(status), unloadable);
    }
};

int main(int argc, char** argv) {
    CommandLine::store(argc, argv);
    if (qEnvironmentVariableIsSet("ORV_PLAY")) return Game::play();
    QCoreApplication app(argc, argv);
    TestSupervisor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_supervisor.moc"
