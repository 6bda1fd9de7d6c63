// The game host and supervisor facing a broken game: a library that is missing, lacks
// orv_main, is no library at all, or crashes. Play mode runs the real executable; the
// supervisor runs this test program itself as the game child (its main hosts the game when
// ORV_PLAY is set, as the application's does).
#include "TestEnvironment.h"
#include "base/CommandLine.h"
#include "base/Paths.h"
#include "game/Game.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace {

enum class Library { Missing, NoEntry, NotALibrary, Empty, Folder, Game };

void placeLibrary(const QString& home, Library kind) {
    const QString path = home + QStringLiteral("/build/host/liborv.dylib");
    QDir().mkpath(QFileInfo(path).absolutePath());
    switch (kind) {
    case Library::Missing:
        break;
    case Library::NoEntry:
        QFile::copy(QStringLiteral(ORV_FIXTURE_NO_ENTRY), path);
        break;
    case Library::NotALibrary:
        TestEnvironment::writeFile(path, "#!/bin/sh\necho not a library\n");
        break;
    case Library::Empty:
        TestEnvironment::writeFile(path, {});
        break;
    case Library::Folder:
        QDir().mkpath(path);
        break;
    case Library::Game:
        QFile::copy(QStringLiteral(ORV_FIXTURE_GAME), path);
        break;
    }
}

// Creates every missing folder of a raw path (any bytes but NUL).
bool makeFolders(const QByteArray& path) {
    for (qsizetype slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0755);
    return ::mkdir(path.constData(), 0755) == 0 || errno == EEXIST;
}

bool writeRaw(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    ::close(fd);
    return written;
}

QByteArray readRaw(const QByteArray& path) {
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return {};
    return file.readAll();
}

// Runs `program` with raw argument bytes in `folder`, with this process's environment and
// standard output discarded and standard error into `errors`; returns the raw wait status.
int runRaw(const QByteArray& program, QList<QByteArray> arguments, const QByteArray& folder,
           const QByteArray& errors) {
    arguments.prepend(program);
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (spawned == 0) ::waitpid(pid, &status, 0);
    return status;
}

} // namespace

Q_DECLARE_METATYPE(Library)

class FaultsGame : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void playModeReportsAndEnds_data();
    void playModeReportsAndEnds();
    void supervisorClassifiesTheEnd_data();
    void supervisorClassifiesTheEnd();
    void unopenableGameLogThrows();
    void hostileHomeReachesTheGame_data();
    void hostileHomeReachesTheGame();
    void playsAfterItsFileChanged_data();
    void playsAfterItsFileChanged();

  private:
    QString m_home;
    int m_case = 0;
    std::optional<TestEnvironment> m_environment;
};

void FaultsGame::initTestCase() {
    m_environment.emplace();
}

// Every case builds in a home of its own, handed to children through ORV_HOME.
void FaultsGame::init() {
    m_home = m_environment->root() + QStringLiteral("/case%1/home").arg(++m_case);
    QDir().mkpath(m_home);
    qputenv("ORV_HOME", QFile::encodeName(m_home));
}

// rm copes with names that are not UTF-8, which Qt's folder removal cannot address.
void FaultsGame::cleanup() {
    for (const char* name : {"ORV_PLAY", "ORV_FIXTURE_OUT", "ORV_FIXTURE_END"})
        qunsetenv(name);
    QProcess::execute(QStringLiteral("/bin/rm"),
                      {QStringLiteral("-rf"), QFileInfo(m_home).absolutePath()});
}

void FaultsGame::playModeReportsAndEnds_data() {
    QTest::addColumn<Library>("library");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errorLine"); // %1: the library's path
    QTest::addColumn<bool>("marked");       // the first launch is used up

    const QString cannotLoad = QStringLiteral("cannot load %1: ");
    const int normal = QProcess::NormalExit, crash = QProcess::CrashExit;
    QTest::newRow("missing") << Library::Missing << QByteArray() << normal << 2 << cannotLoad
                             << false;
    QTest::newRow("no orv_main") << Library::NoEntry << QByteArray() << normal << 2
                                 << QStringLiteral("%1 has no orv_main\n") << false;
    QTest::newRow("not a library")
        << Library::NotALibrary << QByteArray() << normal << 2 << cannotLoad << false;
    QTest::newRow("empty file") << Library::Empty << QByteArray() << normal << 2 << cannotLoad
                                << false;
    QTest::newRow("a folder") << Library::Folder << QByteArray() << normal << 2 << cannotLoad
                              << false;
    QTest::newRow("segmentation fault")
        << Library::Game << QByteArray("signal:11") << crash << SIGSEGV << QString() << true;
    QTest::newRow("abort") << Library::Game << QByteArray("signal:6") << crash << SIGABRT
                           << QString() << true;
    QTest::newRow("killed") << Library::Game << QByteArray("signal:9") << crash << SIGKILL
                            << QString() << true;
    QTest::newRow("exit 3") << Library::Game << QByteArray("exit:3") << normal << 3 << QString()
                            << true;
}

void FaultsGame::playModeReportsAndEnds() {
    QFETCH(Library, library);
    QFETCH(QByteArray, end);
    QFETCH(int, exitStatus);
    QFETCH(int, exitCode);
    QFETCH(QString, errorLine);
    QFETCH(bool, marked);
    placeLibrary(m_home, library);

    QProcess game;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORV_PLAY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ORV_FIXTURE_END"), QString::fromLatin1(end));
    game.setProcessEnvironment(environment);
    game.start(QStringLiteral(ORV_EXECUTABLE), {QStringLiteral("--setup")});
    QVERIFY(game.waitForFinished(60000));

    QCOMPARE(int(game.exitStatus()), exitStatus);
    QCOMPARE(game.exitCode(), exitCode);
    const QString errors = QString::fromUtf8(game.readAllStandardError());
    const QString expected =
        errorLine.isEmpty() ? QStringLiteral("fixture game on stderr\n")
                            : errorLine.arg(m_home + QStringLiteral("/build/host/liborv.dylib"));
    QVERIFY2(errors.startsWith(expected), qPrintable(errors));
    QVERIFY2(errors.count(QLatin1Char('\n')) == 1 && errors.endsWith(QLatin1Char('\n')),
             qPrintable(errors));
    QCOMPARE(QFile::exists(m_home + QStringLiteral("/.launched")), marked);
}

void FaultsGame::supervisorClassifiesTheEnd_data() {
    QTest::addColumn<Library>("library");
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<bool>("unloadable");
    QTest::addColumn<QByteArray>("logged");

    QTest::newRow("missing") << Library::Missing << QByteArray() << false << true
                             << QByteArray("cannot load ");
    QTest::newRow("no orv_main") << Library::NoEntry << QByteArray() << false << true
                                 << QByteArray(" has no orv_main\n");
    QTest::newRow("not a library")
        << Library::NotALibrary << QByteArray() << false << true << QByteArray("cannot load ");
    QTest::newRow("segmentation fault") << Library::Game << QByteArray("signal:11") << true << false
                                        << QByteArray("fixture game on stderr");
    QTest::newRow("killed") << Library::Game << QByteArray("signal:9") << true << false
                            << QByteArray("fixture game on stderr");
    QTest::newRow("exit 3") << Library::Game << QByteArray("exit:3") << true << false
                            << QByteArray("fixture game on stderr");
    QTest::newRow("exit 1") << Library::Game << QByteArray("exit:1") << false << false
                            << QByteArray("fixture game on stderr");
}

// The application's half: the child's wait status arrives once, on the main thread, and is
// classified right; the child's message is in the game log.
void FaultsGame::supervisorClassifiesTheEnd() {
    QFETCH(Library, library);
    QFETCH(QByteArray, end);
    QFETCH(bool, crashed);
    QFETCH(bool, unloadable);
    QFETCH(QByteArray, logged);
    placeLibrary(m_home, library);
    qputenv("ORV_FIXTURE_END", end);

    std::optional<int> status;
    int calls = 0;
    Game::start([&](int ended) {
        status = ended;
        ++calls;
    });
    QTRY_VERIFY_WITH_TIMEOUT(status.has_value(), 60000);
    QCOMPARE(Game::crashed(*status), crashed);
    QCOMPARE(Game::unloadable(*status), unloadable);
    QTRY_VERIFY(TestEnvironment::readFile(Paths::gameLog()).contains(logged));
    QCOMPARE(calls, 1);
}

// A game log that cannot be opened makes the start fail with the open's error; nothing runs.
void FaultsGame::unopenableGameLogThrows() {
    QFile::remove(Paths::logs() + QStringLiteral("/orv.1.log"));
    QFile::remove(Paths::gameLog());
    // A folder in place of orv.1.log makes the rotation fail and leaves orv.log a folder too.
    QDir().mkpath(Paths::logs() + QStringLiteral("/orv.1.log/keep"));
    QDir().mkpath(Paths::gameLog() + QStringLiteral("/keep"));
    bool called = false;
    try {
        Game::start([&](int) { called = true; });
        QFAIL("the start did not fail");
    } catch (const std::system_error& error) {
        QCOMPARE(error.code().value(), EISDIR);
    }
    QVERIFY(!called);
}

void FaultsGame::hostileHomeReachesTheGame_data() {
    QTest::addColumn<QByteArray>("name");     // the home folder below the current folder, raw bytes
    QTest::addColumn<QByteArray>("argument"); // one extra command-line argument, raw bytes
    QTest::addColumn<bool>("relative");       // ORV_HOME given relative to the current folder
    QTest::addColumn<QByteArray>("current");  // the current folder below the case folder, if any

    QByteArray longName;
    for (int i = 0; i < 15; ++i)
        longName += QByteArray(250, char('a' + i)) + '/';
    longName.chop(1);
    const QByteArray none;
    QTest::newRow("spaces") << QByteArray("my  game home ") << QByteArray("two words") << false
                            << none;
    QTest::newRow("quotes") << QByteArray("it's \"quoted\" `x` $(echo no)")
                            << QByteArray("'\"$HOME\"'") << false << none;
    QTest::newRow("newlines") << QByteArray("line\nbreak\r\n") << QByteArray("a\nb") << false
                              << none;
    QTest::newRow("leading dash") << QByteArray("-rf --game") << QByteArray("--game=/elsewhere")
                                  << true << none;
    QTest::newRow("glob and semicolon")
        << QByteArray("*; rm -rf ~ &") << QByteArray("*") << false << none;
    QTest::newRow("very long") << longName << QByteArray(100000, 'x') << false << none;
    QTest::newRow("non-UTF-8 argument")
        << QByteArray("plain") << QByteArray("caf\xe9 \xff\xfe") << false << none;
    QTest::newRow("non-UTF-8 home")
        << QByteArray("caf\xe9 \xff") << QByteArray("x") << false << none;
    QTest::newRow("non-UTF-8 relative home")
        << QByteArray("caf\xe9 \xff\xed\xa0\x80") << QByteArray("x") << true << none;
    QTest::newRow("non-UTF-8 current folder")
        << QByteArray("home") << QByteArray("x") << true << QByteArray("d\xe9j\xe0 \xc0\xaf");
}

// Folder names and arguments travel as single arguments, byte for byte, from the environment and
// the command line to the game: no shell and no splitting anywhere on the way.
void FaultsGame::hostileHomeReachesTheGame() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, argument);
    QFETCH(bool, relative);
    QFETCH(QByteArray, current);
    const QByteArray caseFolder = QFile::encodeName(QFileInfo(m_home).absolutePath());
    const QByteArray folder = current.isEmpty() ? caseFolder : caseFolder + '/' + current;
    const QByteArray home = folder + '/' + name;
    QVERIFY(makeFolders(home + "/build/host"));
    QVERIFY(writeRaw(home + "/build/host/liborv.dylib",
                     TestEnvironment::readFile(QStringLiteral(ORV_FIXTURE_GAME))));
    const QByteArray record = caseFolder + "/argv";

    qputenv("ORV_HOME", relative ? name : home);
    qputenv("ORV_PLAY", "1");
    qputenv("ORV_FIXTURE_OUT", record);
    const QByteArray errors = caseFolder + "/stderr";
    const int status = runRaw(ORV_EXECUTABLE, {argument, "--setup"}, folder, errors);

    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, readRaw(errors).constData());
    const QList<QByteArray> lines = readRaw(record).split('\n');
    QCOMPARE(lines.first(), QByteArray("7"));
    const QList<QByteArray> received = lines.mid(1).join('\n').split('\0');
    QCOMPARE(received.size(), 8); // seven arguments, each ended by a NUL
    QCOMPARE(received[1], QByteArray("--game"));
    QCOMPARE(received[2], home + "/game");
    QCOMPARE(received[4], QByteArray("--resolution"));
    QCOMPARE(received[6], argument);
}

void FaultsGame::playsAfterItsFileChanged_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("replaced by an upgrade") << QStringLiteral("replaced");
    QTest::newRow("removed") << QStringLiteral("removed");
    QTest::newRow("moved") << QStringLiteral("moved");
}

// A copy of this program stands for the application with its window open. Its file is replaced,
// removed or moved while it runs; then it plays, and the game it starts is still itself.
void FaultsGame::playsAfterItsFileChanged() {
    QFETCH(QString, change);
    placeLibrary(m_home, Library::Game);
    QDir(Paths::logs()).removeRecursively(); // a game log that can be opened
    const QString folder = QFileInfo(m_home).absolutePath() + QStringLiteral("/bin");
    const QString program = folder + QStringLiteral("/orvanta");
    QDir().mkpath(folder);
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
    const QString record = folder + QStringLiteral("/arguments");
    qputenv("ORV_FIXTURE_OUT", QFile::encodeName(record));

    QProcess application;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORV_TEST_PLAY_ON_REQUEST"), QStringLiteral("1"));
    application.setProcessEnvironment(environment);
    application.start(program, {QStringLiteral("--setup")});
    QVERIFY(application.waitForReadyRead(60000));
    QCOMPARE(application.readLine(), QByteArray("ready\n"));

    if (change == QStringLiteral("replaced")) {
        // As a package manager does: the new file is written beside the old and renamed over it.
        TestEnvironment::writeExecutable(program + QStringLiteral(".new"), "#!/bin/sh\nexit 9\n");
        QCOMPARE(::rename(QFile::encodeName(program + QStringLiteral(".new")).constData(),
                          QFile::encodeName(program).constData()),
                 0);
    } else if (change == QStringLiteral("removed")) {
        QVERIFY(QFile::remove(program));
    } else {
        QVERIFY(QFile::rename(program, folder + QStringLiteral("/elsewhere")));
    }
    application.write("play\n");
    QVERIFY(application.waitForFinished(60000));

    QVERIFY2(application.exitStatus() == QProcess::NormalExit && application.exitCode() == 0,
             application.readAllStandardError().constData());
    const QByteArray arguments = TestEnvironment::readFile(record);
    const QList<QByteArray> received = arguments.mid(arguments.indexOf('\n') + 1).split('\0');
    QCOMPARE(received.value(0), QFile::encodeName(program)); // argument 0 is still its own path
    QCOMPARE(received.value(1), QByteArray("--game"));
}

namespace {

// Stands for the application with its window open: plays when a line arrives on standard input
// and ends with the game's exit code, or with 100 when the game could not start.
int playOnRequest(int argc, char** argv) {
    CommandLine::store(argc, argv);
    QCoreApplication application(argc, argv);
    std::puts("ready");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) return 101;
    try {
        Game::start([](int status) {
            QCoreApplication::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 102);
        });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "the game could not start: %s\n", error.what());
        return 100;
    }
    return application.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("ORV_PLAY")) {
        CommandLine::store(argc, argv);
        return Game::play();
    }
    if (qEnvironmentVariableIsSet("ORV_TEST_PLAY_ON_REQUEST")) return playOnRequest(argc, argv);
    QCoreApplication application(argc, argv);
    FaultsGame test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_faults_game.moc"
