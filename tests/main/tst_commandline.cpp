#include "TestEnvironment.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// The staged program's command line as a terminal sees it: in desktop mode --help and --version
// answer on standard output and end the program, without a window, a display or a claim on the
// game folder; snapshot mode reads no option; the manual page lists what --help lists.
class TestCommandLine : public QObject {
    Q_OBJECT

    struct Run {
        int exitCode = -1;
        QString output;
        QString errors;
    };

    TestEnvironment m_env;

    // The staged program with `arguments` and `variables` (NAME=VALUE), with no display to draw
    // on and the desktop's language left to `variables`.
    static Run run(const QStringList& arguments, const QStringList& variables = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE",
                                 "LC_ALL", "LC_MESSAGES", "LANG"})
            environment.remove(name);
        for (const QString& assignment : variables)
            environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(ORV_EXECUTABLE, arguments);
        Run result;
        if (!process.waitForFinished(120000)) {
            result.errors = "did not finish: " + process.errorString();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = QString::fromUtf8(process.readAllStandardOutput());
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // What the usage line calls the program: its file's name (macOS: the bundle's executable).
    static QString programName() { return QFileInfo(ORV_EXECUTABLE).fileName(); }

    static QStringList filesBelow(const QString& folder) {
        QStringList files;
        QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
        while (entries.hasNext())
            files.append(entries.next());
        files.sort();
        return files;
    }

    // What the first column of the help's entries names: each match of `name` in it.
    static QSet<QString> helpNames(const QString& help, const QString& name) {
        static const QRegularExpression entry("^  (\\S.*?)(?:  |$)",
                                              QRegularExpression::MultilineOption);
        const QRegularExpression pattern(name);
        QSet<QString> names;
        for (const QRegularExpressionMatch& line : entry.globalMatch(help))
            for (const QRegularExpressionMatch& match : pattern.globalMatch(line.captured(1)))
                names.insert(match.captured());
        return names;
    }

    // The text of the manual page's section `heading`, its escaped hyphens plain.
    static QString manualSection(const QString& heading) {
        QString page = QString::fromUtf8(TestEnvironment::readFile(ORV_MANUAL_PAGE));
        page.replace("\\-", "-");
        for (const QString& section : page.split("\n.SH "))
            if (section.startsWith(heading + '\n')) return section;
        return {};
    }

  private slots:
    void answersOnTheTerminalAndEnds_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("firstLine");
        const QString usage = "Usage: " + programName() + " [--setup] [GAME ARGUMENT]...";
        const QString version = "Orvanta " ORV_VERSION;
        QTest::newRow("--help") << QStringList{"--help"} << usage;
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("among the game's arguments")
            << QStringList{"--windowed", "--help", "level 2"} << usage;
        QTest::newRow("the first of the two") << QStringList{"--version", "--help"} << version;
        QTest::newRow("with --setup") << QStringList{"--setup", "--version"} << version;
    }

    void answersOnTheTerminalAndEnds() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, firstLine);
        const QStringList before = filesBelow(m_env.root());
        const Run answer = run(arguments);
        QVERIFY2(answer.exitCode == 0 && answer.errors.isEmpty(), qPrintable(answer.errors));
        QCOMPARE(answer.output.section('\n', 0, 0), firstLine);
        QVERIFY(answer.output.endsWith('\n'));
        // No log, no claim on the game folder, no settings: the application never started.
        QCOMPARE(filesBelow(m_env.root()), before);
    }

    void helpSpeaksTheDesktopsLanguage_data() {
        QTest::addColumn<QStringList>("language");
        QTest::addColumn<QString>("usage");
        QTest::newRow("English") << QStringList() << "Usage: " + programName();
        QTest::newRow("German") << QStringList{"LANGUAGE=de", "LANG=de_DE.UTF-8"}
                                << "Aufruf: " + programName();
    }

    // In each language every line fits a terminal of 80 columns, unless it is one word.
    void helpSpeaksTheDesktopsLanguage() {
        QFETCH(QStringList, language);
        QFETCH(QString, usage);
        const Run help = run({"--help"}, language);
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.output.startsWith(usage), qPrintable(help.output));
        QCOMPARE(helpNames(help.output, "--[a-z]+"),
                 QSet<QString>({"--setup", "--help", "--version"}));
        for (const QString& line : help.output.split('\n'))
            QVERIFY2(line.size() < 80 || !line.trimmed().contains(' '), qPrintable(line));
    }

    // Snapshot mode draws its pictures, whatever the arguments; play mode hands them all to the
    // game (tst_gamehost).
    void snapshotModeReadsNoOption() {
        const QString folder = m_env.root() + "/pictures";
        const Run snapshots = run({"--help"}, {"ORV_SNAPSHOT=" + folder});
        QCOMPARE(snapshots.exitCode, 0);
        QVERIFY2(!snapshots.output.contains("--setup"), qPrintable(snapshots.output));
        QVERIFY(!QDir(folder).entryList({"*.png"}, QDir::Files).isEmpty());
    }

    void manualPageListsWhatTheHelpLists() {
        const QString help = run({"--help"}).output;
        const QString options = manualSection("OPTIONS");
        static const QRegularExpression option("^\\.B (--[a-z]+)$",
                                               QRegularExpression::MultilineOption);
        QSet<QString> manualOptions;
        for (const QRegularExpressionMatch& match : option.globalMatch(options))
            manualOptions.insert(match.captured(1));
        QCOMPARE(manualOptions, helpNames(help, "--[a-z]+"));

        const QString environment = manualSection("ENVIRONMENT");
        const QSet<QString> variables = helpNames(help, "ORV_[A-Z_]+");
        QVERIFY(variables.contains("ORV_HOME"));
        for (const QString& variable : variables)
            QVERIFY2(environment.contains(QRegularExpression("\\b" + variable + "\\b")),
                     qPrintable(variable + " is not in the manual page's ENVIRONMENT"));

        const QString files = manualSection("FILES");
        for (const QString& file : {"$XDG_DATA_HOME/Orvanta", "$XDG_STATE_HOME/Orvanta"})
            QVERIFY2(files.contains(file), qPrintable(file));
        QVERIFY(!manualSection("SEE ALSO").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
