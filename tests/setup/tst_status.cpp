#include "ProcessProbe.h"
#include "TestEnvironment.h"
#include "base/Paths.h"
#include "setup/Installer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <csignal>

// The status query through a fixture interpreter that prints what the test put in a file.
class TestStatus : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void decodesTheLastNonEmptyLine_data();
    void decodesTheLastNonEmptyLine();
    void passesTheContractsArguments();
    void missingInterpreterGivesNone();
    void missingScriptGivesNone();
    void statusRunThatDoesNotEndIsStopped();
    void statusEndsWithTheScript();
    void outputBeyondTheBoundGivesNone_data();
    void outputBeyondTheBoundGivesNone();

  private:
    void writeOutputFixture(const QByteArray& output, int exitStatus);

    std::unique_ptr<TestEnvironment> m_environment;
};

void TestStatus::initTestCase() {
    m_environment = std::make_unique<TestEnvironment>();
}

void TestStatus::init() {
    QFile::remove(Paths::python());
}

void TestStatus::writeOutputFixture(const QByteArray& output, int exitStatus) {
    const QString outputFile = m_environment->root() + "/status-output";
    TestEnvironment::writeFile(outputFile, output);
    TestEnvironment::writeExecutable(Paths::python(), "#!/bin/sh\n"
                                                      "echo 'noise on standard error' >&2\n"
                                                      "cat '" +
                                                          outputFile.toUtf8() +
                                                          "'\n"
                                                          "exit " +
                                                          QByteArray::number(exitStatus) + "\n");
}

void TestStatus::decodesTheLastNonEmptyLine_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QStringList>("stale");
    QTest::addColumn<bool>("needsDisc");

    const QByteArray valid =
        R"({"ready": true, "stale": ["xlift", "game data"], "needs_disc": false})";
    QTest::newRow("only the object")
        << valid + "\n"
        << 0 << true << true << QStringList{"xlift", "game data"} << false;
    QTest::newRow("other lines first")
        << "checking\n{\"ready\": false}\n" + valid + "\n"
        << 0 << true << true << QStringList{"xlift", "game data"} << false;
    QTest::newRow("no final line feed")
        << valid << 0 << true << true << QStringList{"xlift", "game data"} << false;
    QTest::newRow("empty lines after the object")
        << valid + "\n\n\n"
        << 0 << true << true << QStringList{"xlift", "game data"} << false;
    QTest::newRow("carriage return line ends")
        << "first\r\n" + valid + "\r\n"
        << 0 << true << true << QStringList{"xlift", "game data"} << false;
    QTest::newRow("empty stale list")
        << QByteArray(R"({"ready": false, "stale": [], "needs_disc": true})") << 0 << true << false
        << QStringList{} << true;
    QTest::newRow("extra keys")
        << QByteArray(R"({"ready": false, "version": 3, "stale": [], "needs_disc": true, "x": {}})")
        << 0 << true << false << QStringList{} << true;
    QTest::newRow("non-zero exit after the object")
        << valid + "\n"
        << 3 << true << true << QStringList{"xlift", "game data"} << false;
    QTest::newRow("invalid UTF-8 before the object")
        << "bad \xff\xfe\xc3 bytes\n\xe2\x82\n" + valid + "\n"
        << 0 << true << true << QStringList{"xlift", "game data"} << false;
    QTest::newRow("a last line of spaces") << valid + "\n   \n"
                                           << 0 << false << false << QStringList{} << false;
    QTest::newRow("object not on the last line") << valid + "\ndone\n"
                                                 << 0 << false << false << QStringList{} << false;
    QTest::newRow("no output") << QByteArray() << 0 << false << false << QStringList{} << false;
    QTest::newRow("only line feeds")
        << QByteArray("\n\n") << 0 << false << false << QStringList{} << false;
    QTest::newRow("not an object")
        << QByteArray("[true, [], false]\n") << 0 << false << false << QStringList{} << false;
    QTest::newRow("ready missing") << QByteArray(R"({"stale": [], "needs_disc": true})") << 0
                                   << false << false << QStringList{} << false;
    QTest::newRow("stale missing") << QByteArray(R"({"ready": true, "needs_disc": true})") << 0
                                   << false << false << QStringList{} << false;
    QTest::newRow("needs_disc missing") << QByteArray(R"({"ready": true, "stale": []})") << 0
                                        << false << false << QStringList{} << false;
    QTest::newRow("ready as a string")
        << QByteArray(R"({"ready": "true", "stale": [], "needs_disc": true})") << 0 << false
        << false << QStringList{} << false;
    QTest::newRow("needs_disc as a number")
        << QByteArray(R"({"ready": true, "stale": [], "needs_disc": 1})") << 0 << false << false
        << QStringList{} << false;
    QTest::newRow("ready null") << QByteArray(R"({"ready": null, "stale": [], "needs_disc": true})")
                                << 0 << false << false << QStringList{} << false;
    QTest::newRow("stale not an array")
        << QByteArray(R"({"ready": true, "stale": "xlift", "needs_disc": true})") << 0 << false
        << false << QStringList{} << false;
    QTest::newRow("stale with a number")
        << QByteArray(R"({"ready": true, "stale": ["a", 2], "needs_disc": true})") << 0 << false
        << false << QStringList{} << false;
    QTest::newRow("key in other case")
        << QByteArray(R"({"Ready": true, "stale": [], "needs_disc": true})") << 0 << false << false
        << QStringList{} << false;
    QTest::newRow("truncated object")
        << QByteArray(R"({"ready": true, "stale": [], "needs_disc": tr)") << 0 << false << false
        << QStringList{} << false;
    QTest::newRow("two objects on one line")
        << valid + valid << 0 << false << false << QStringList{} << false;
}

void TestStatus::decodesTheLastNonEmptyLine() {
    QFETCH(QByteArray, output);
    QFETCH(int, exitStatus);
    QFETCH(bool, decoded);
    writeOutputFixture(output, exitStatus);

    const std::optional<Status> status = Installer().status();
    QCOMPARE(status.has_value(), decoded);
    QCOMPARE(Status::fromOutput(output).has_value(), decoded);
    if (!decoded) return;
    QTEST(status->ready, "ready");
    QTEST(status->stale, "stale");
    QTEST(status->needs_disc, "needsDisc");
}

void TestStatus::passesTheContractsArguments() {
    const QString record = m_environment->root() + "/arguments";
    TestEnvironment::writeExecutable(
        Paths::python(), "#!/bin/sh\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                             record.toUtf8() +
                             "'\n"
                             "printf '%s\\n' \"$ORV_PGROUP\" \"$ORV_STATUS_PROBE\" >> '" +
                             record.toUtf8() +
                             "'\n"
                             "echo '{\"ready\": true, \"stale\": [], \"needs_disc\": true}'\n");
    qputenv("ORV_STATUS_PROBE", "kept");
    QVERIFY(Installer().status().has_value());
    qunsetenv("ORV_STATUS_PROBE");

    const QStringList expected{
        "-I", Paths::installer(), "--dest", Paths::home(), "--xlift", Paths::xlift(),
        "--sdl-frameworks", Paths::frameworks(), "--status",
        // the application's environment, unchanged: nothing added, nothing lost
        "", "kept"};
    QCOMPARE(QString::fromUtf8(TestEnvironment::readFile(record)).chopped(1).split('\n'), expected);
    QCOMPARE(Installer::arguments({"--download"}).last(), "--download");
    QCOMPARE(Installer::arguments({}).size(), 8);
}

void TestStatus::missingInterpreterGivesNone() {
    QVERIFY(!QFile::exists(Paths::python()));
    QVERIFY(!Installer().status().has_value());
}

// The real interpreter, with no install script where it should be, prints only to standard error.
void TestStatus::missingScriptGivesNone() {
    QDir().mkpath(QFileInfo(Paths::python()).absolutePath());
    QVERIFY(QFile::link("/usr/bin/python3", Paths::python()));
    QVERIFY(!QFile::exists(Paths::installer()));
    QVERIFY(!Installer().status().has_value());
}

void TestStatus::statusRunThatDoesNotEndIsStopped() {
    const QString pidFile = m_environment->root() + "/status-pid";
    TestEnvironment::writeExecutable(
        Paths::python(), "#!/bin/sh\n"
                         "echo '{\"ready\": true, \"stale\": [], \"needs_disc\": true}'\n"
                         "echo $$ > '" +
                             pidFile.toUtf8() +
                             "'\n"
                             "exec sleep 300\n");
    Installer::Settings settings;
    settings.statusTimeoutMs = 300;
    QElapsedTimer elapsed;
    elapsed.start();
    const std::optional<Status> status = Installer(settings).status();
    QVERIFY(!status.has_value());
    QVERIFY(elapsed.elapsed() < 20'000);
    // The stopped run is reaped, not left behind.
    const QByteArray pid = TestEnvironment::readFile(pidFile).trimmed();
    QVERIFY(!pid.isEmpty());
    QVERIFY(!ProcessProbe::exists(pid.toInt()));
}

// A process the script leaves behind may hold the output open: the answer comes with the
// script's end, not with the end of the output.
void TestStatus::statusEndsWithTheScript() {
    const QString pidFile = m_environment->root() + "/left-pid";
    TestEnvironment::writeExecutable(
        Paths::python(), "#!/bin/sh\n"
                         "sleep 300 &\n"
                         "echo $! > '" +
                             pidFile.toUtf8() +
                             "'\n"
                             "echo '{\"ready\": true, \"stale\": [], \"needs_disc\": false}'\n");
    const std::optional<Status> status = Installer().status();
    const pid_t left = TestEnvironment::readFile(pidFile).trimmed().toInt();
    if (left > 0) ::kill(left, SIGKILL);
    QVERIFY(status.has_value());
    QVERIFY(status->ready);
}

void TestStatus::outputBeyondTheBoundGivesNone_data() {
    QTest::addColumn<int>("noise"); // bytes of output before the answer's line
    QTest::addColumn<bool>("answered");
    QTest::newRow("within the bound") << (1 << 20) - 100 << true;
    QTest::newRow("beyond the bound") << (1 << 20) << false;
}

// A script that writes without end is not answering: its output is not kept beyond a bound.
void TestStatus::outputBeyondTheBoundGivesNone() {
    QFETCH(int, noise);
    QFETCH(bool, answered);
    TestEnvironment::writeExecutable(
        Paths::python(), "#!/bin/sh\n"
                         "head -c " +
                             QByteArray::number(noise) +
                             " /dev/zero | tr '\\0' x\n"
                             "echo\n"
                             "echo '{\"ready\": true, \"stale\": [], \"needs_disc\": true}'\n");
    QCOMPARE(Installer().status().has_value(), answered);
}

QTEST_GUILESS_MAIN(TestStatus)
#include "tst_status.moc"
