#include "TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

// The Debian package as a player's machine gets it: built by scripts/package.sh as it ships,
// unpacked with dpkg-deb into a temporary folder and run from there, away from the source and
// build folders.
class TestPackage : public QObject {
    Q_OBJECT

    struct Run {
        // Stays -1 for a program that did not start, ran out of time or crashed, so succeeded() is
        // false for all three.
        int exitCode = -1;
        QString output;
        bool succeeded() const { return exitCode == 0; }
    };

    TestEnvironment m_env;
    QString m_deb;
    QString m_tree;

    QString usr(const QString& relative) const { return m_tree + "/usr/" + relative; }
    QString resources() const { return usr("share/orvanta"); }
    QString control() const { return m_env.root() + "/control"; }
    QString interpreterLink() const { return resources() + "/toolchain/python/bin/python3"; }

    // The bytecode files below the shipped sources, relative to them.
    QStringList bytecode() const {
        const QDir source(resources() + "/source");
        QStringList files;
        QDirIterator found(source.path(), {"*.pyc"}, QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext())
            files.append(source.relativeFilePath(found.next()));
        files.sort();
        return files;
    }

    // Runs `program` in the test's own folder; `output` is its standard output, with its
    // standard error unless `mergeErrors` is false.
    Run run(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
            bool mergeErrors = true) const {
        QProcess process;
        process.setWorkingDirectory(m_env.root());
        process.setProcessEnvironment(environment);
        // The channel mode applies to the next start, so it has to be set before start().
        if (mergeErrors) process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        Run result;
        // Returns false both after ten minutes and when the program never started; errorString()
        // tells the two apart. A process still running is killed when `process` goes out of scope.
        if (!process.waitForFinished(600000)) {
            result.output = program + " did not finish: " + process.errorString();
            return result;
        }
        // exitCode() means something only after a normal exit, so a crash is reported as -1 and
        // cannot pass for success.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = QString::fromUtf8(process.readAllStandardOutput());
        return result;
    }

    QString controlField(const QString& name) const {
        return run("dpkg-deb", {"--field", m_deb, name}).output.trimmed();
    }

    // The package names a control relation field lists, alternatives and versions left out.
    QSet<QString> relationNames(const QString& field) const {
        QSet<QString> names;
        // For example "python3:any (>= 3.11), gcc | c-compiler" gives python3, gcc and c-compiler:
        // the split treats alternatives like separate entries, the cut at the space drops the
        // version and the cut at the colon drops the architecture.
        for (const QString& alternative :
             controlField(field).split(QRegularExpression("[,|]"), Qt::SkipEmptyParts))
            names.insert(alternative.trimmed().section(' ', 0, 0).section(':', 0, 0));
        return names;
    }

    // What the unpacked program runs in: the test's private home and XDG folders, no ORV_*
    // variables, the offscreen platform.
    QProcessEnvironment applicationEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // keys() returns a list of its own, so removing variables inside the loop does not disturb
        // it. Tests that need an ORV_ variable have to insert it after this call.
        for (const QString& name : environment.keys())
            if (name.startsWith("ORV_")) environment.remove(name);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }

    QStringList installScript(const QString& dest) const {
        // Interpreter options come first and script options last, so a caller can put "-v" in
        // front or append a mode such as "--status". "-I" is Python's isolated mode, which keeps
        // PYTHON* variables and the user's site folder out of the run.
        return {"-I",
                resources() + "/source/orv/tools/install/install.py",
                "--dest",
                dest,
                "--xlift",
                resources() + "/source/xlift",
                "--sdl-frameworks",
                usr("lib/orvanta")};
    }

    // The Qt plugins and QML modules the program dlopen()ed, from the loader's LD_DEBUG report.
    static QStringList loadedPlugins(const QString& reportPrefix) {
        QStringList plugins;
        const QFileInfo prefix(reportPrefix);
        // The loader says "dynamically loaded by" for a dlopen() and "needed by" for a linked
        // library, so libraries that come in through linking do not match.
        static const QRegularExpression loaded("file=(\\S+/qt6/\\S+)\\s.*dynamically loaded by");
        // The loader adds a dot and the process id to the name in LD_DEBUG_OUTPUT, so there is one
        // report for each process and the prefix has to be matched with ".*".
        for (const QFileInfo& report :
             QDir(prefix.absolutePath()).entryInfoList({prefix.fileName() + ".*"}, QDir::Files)) {
            const QString text = QString::fromUtf8(TestEnvironment::readFile(report.filePath()));
            for (const QString& line : text.split('\n')) {
                const QRegularExpressionMatch match = loaded.match(line);
                if (!match.hasMatch()) continue;
                // Qt also tries variants that do not exist (".avx2"): those are left out.
                const QString plugin = QFileInfo(match.captured(1)).canonicalFilePath();
                if (!plugin.isEmpty()) plugins.append(plugin);
            }
        }
        plugins.removeDuplicates();
        return plugins;
    }

  private slots:
    void initTestCase() {
        for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-buildflags", "dpkg-shlibdeps"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(QString("%1 is missing: the Debian package is built and checked "
                                         "on Debian only (package dpkg-dev)")
                                     .arg(tool)));
        const QString out = m_env.root() + "/out";
        const Run package = run(ORV_SOURCE_DIR "/scripts/package.sh", {ORV_PACKAGE_BUILD_DIR, out});
        QVERIFY2(package.succeeded(), qPrintable(package.output));
        const QString architecture = run("dpkg", {"--print-architecture"}).output.trimmed();
        m_deb = out + "/orvanta_" ORV_VERSION "_" + architecture + ".deb";
        QVERIFY2(QFileInfo::exists(m_deb), qPrintable(package.output));

        m_tree = m_env.root() + "/unpacked";
        const Run unpack = run("dpkg-deb", {"-x", m_deb, m_tree});
        QVERIFY2(unpack.succeeded(), qPrintable(unpack.output));
        const Run extracted = run("dpkg-deb", {"--control", m_deb, control()});
        QVERIFY2(extracted.succeeded(), qPrintable(extracted.output));
    }

    // No error and no warning, and none of the hardening tags, which lintian reports as
    // information; what it reports that the package has on purpose is overridden, each override
    // under a comment that gives its reason.
    void lintianFindsNoErrorNoWarningAndNoHardeningGap() {
        if (QStandardPaths::findExecutable("lintian").isEmpty())
            QSKIP("lintian is missing: install it (Debian's package lintian) to check the package");
        const Run lintian = run("lintian", {"--display-info", "--tag-display-limit", "0", m_deb});
        QVERIFY2(lintian.exitCode >= 0, qPrintable(lintian.output));
        static const QRegularExpression finding("^(?:[EW]: |I: \\S+: hardening-)");
        const QStringList findings = lintian.output.split('\n').filter(finding);
        QVERIFY2(findings.isEmpty(), qPrintable(lintian.output));

        const QString overrides = usr("share/lintian/overrides/orvanta");
        const QStringList lines =
            QString::fromUtf8(TestEnvironment::readFile(overrides)).split('\n');
        QVERIFY2(lines.size() > 1, qPrintable(overrides));
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith("orvanta: "))
                QVERIFY2(i > 0 && lines[i - 1].startsWith("# "),
                         qPrintable("an override without its reason: " + lines[i]));
    }

    // The protections the hardening flags give, read from each program's dynamic section,
    // program headers and symbols: bound at start and then read-only relocations (-z now,
    // -z relro), position independent, no executable stack, the stack protector and the
    // fortified functions of _FORTIFY_SOURCE. The guard calls no function whose size the
    // compiler could not prove safe, so it has no fortified one to show (lintian-overrides).
    void programsAreHardened_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("fortifies");
        QTest::newRow("orvanta") << "bin/orvanta" << true;
        QTest::newRow("orvanta-guard") << "libexec/orvanta/orvanta-guard" << false;
    }

    void programsAreHardened() {
        QFETCH(QString, program);
        QFETCH(bool, fortifies);
        const QString file = usr(program);
        const Run dynamic = run("readelf", {"--wide", "--dynamic", file});
        QVERIFY2(dynamic.succeeded(), qPrintable(dynamic.output));
        QVERIFY2(dynamic.output.contains(QRegularExpression("\\(FLAGS\\)\\s+.*\\bBIND_NOW\\b")),
                 qPrintable(dynamic.output));
        QVERIFY2(dynamic.output.contains(QRegularExpression("\\(FLAGS_1\\)\\s+Flags:.*\\bPIE\\b")),
                 qPrintable(dynamic.output));

        const Run headers = run("readelf", {"--wide", "--program-headers", file});
        QVERIFY2(headers.succeeded(), qPrintable(headers.output));
        QVERIFY2(headers.output.contains(
                     QRegularExpression("^\\s*GNU_RELRO\\s", QRegularExpression::MultilineOption)),
                 qPrintable(headers.output));
        static const QRegularExpression stack("GNU_STACK\\s+(?:0x[0-9a-f]+\\s+){5}([RWE]+)\\s");
        const QRegularExpressionMatch stackFlags = stack.match(headers.output);
        QVERIFY2(stackFlags.hasMatch() && !stackFlags.captured(1).contains('E'),
                 qPrintable(headers.output));

        const Run symbols = run("readelf", {"--wide", "--dyn-syms", file});
        QVERIFY2(symbols.succeeded(), qPrintable(symbols.output));
        QVERIFY2(symbols.output.contains(QRegularExpression("\\s__stack_chk_fail@")),
                 qPrintable(file + " has no stack protector"));
        QCOMPARE(symbols.output.contains(QRegularExpression("\\s__(?!stack_)\\w+_chk@")),
                 fortifies);
    }

    // The package manager updates the package: it carries no updater, and so neither libsodium
    // nor Qt Network. Qt's own translations only serve its dialogs: recommended.
    void relationsNameWhatTheApplicationNeedsToRun_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("Depends") << "Depends"
                                 << QStringList{"python3", "qt6-qpa-plugins", "qt6-wayland",
                                                "libqt6quick6", "qml6-module-qtquick-controls"}
                                 << QStringList{"libsodium23", "libqt6network6",
                                                "qt6-translations-l10n"};
        QTest::newRow("Recommends")
            << "Recommends"
            << QStringList{"gcc", "c-compiler", "libc6-dev", "qt6-translations-l10n"}
            << QStringList();
    }

    void relationsNameWhatTheApplicationNeedsToRun() {
        QFETCH(QString, field);
        QFETCH(QStringList, names);
        QFETCH(QStringList, absent);
        const QSet<QString> listed = relationNames(field);
        for (const QString& name : names)
            QVERIFY2(listed.contains(name),
                     qPrintable(name + " missing in " + controlField(field)));
        for (const QString& name : absent)
            QVERIFY2(!listed.contains(name), qPrintable(name + " in " + controlField(field)));
        for (const QString& name : listed)
            QVERIFY2(!name.endsWith("-dev") || name == "libc6-dev",
                     qPrintable(name + ": only needed to build, in " + field));
    }

    void noEmptyFolderAndNoRunPathToOne() {
        QDirIterator folders(m_tree, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                             QDirIterator::Subdirectories);
        while (folders.hasNext()) {
            const QString folder = folders.next();
            // QDir::System also counts links whose target is missing, so a folder that holds
            // nothing but such a link is not taken for empty.
            QVERIFY2(!QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                     qPrintable("empty folder " + folder));
        }

        const QString executable = usr("bin/orvanta");
        const Run dynamic = run("readelf", {"--dynamic", executable});
        QVERIFY2(dynamic.succeeded(), qPrintable(dynamic.output));
        static const QRegularExpression runPath("\\((?:RPATH|RUNPATH)\\).*\\[(.*)\\]");
        for (const QString& line : dynamic.output.split('\n')) {
            const QRegularExpressionMatch match = runPath.match(line);
            if (!match.hasMatch()) continue;
            for (QString folder : match.captured(1).split(':')) {
                // The loader replaces $ORIGIN with the folder of the executable, and the test does
                // the same: "$ORIGIN/../lib/x" is looked up as usr/bin/../lib/x in the unpacked
                // tree. `folder` is a copy, because replace() changes it.
                folder.replace("$ORIGIN", QFileInfo(executable).absolutePath());
                QVERIFY2(!QDir(folder).isEmpty(),
                         qPrintable("run path to an empty folder: " + line));
            }
        }
    }

    void snapshotsFromTheUnpackedTree() {
        const QString pictures = m_env.root() + "/pictures";
        const QString loaderReport = m_env.root() + "/loader/report";
        // The loader does not create the folder for its reports, so it has to exist before the
        // program starts.
        QDir().mkpath(QFileInfo(loaderReport).absolutePath());
        QProcessEnvironment environment = applicationEnvironment();
        // Inserted after applicationEnvironment(), which has just removed all ORV_ variables. The
        // loader's report goes to files, so it does not flood the output that a failure prints.
        environment.insert("ORV_SNAPSHOT", pictures);
        environment.insert("LD_DEBUG", "files");
        environment.insert("LD_DEBUG_OUTPUT", loaderReport);
        const Run snapshot = run(usr("bin/orvanta"), {}, environment);
        QVERIFY2(snapshot.succeeded(), qPrintable(snapshot.output));

        const QStringList expected{"0-ready.png",  "1-choose.png",  "1-download.png",
                                   "2-chosen.png", "3-working.png", "4-update.png",
                                   "5-failed.png", "6-tools.png"};
        // The listing is sorted by name, as `expected` is, so an additional picture fails the
        // comparison just like a missing one.
        QCOMPARE(QDir(pictures).entryList(QDir::Files, QDir::Name), expected);
        for (const QString& name : expected) {
            QImageReader picture(pictures + "/" + name);
            QVERIFY2(picture.canRead() && picture.format() == "png", qPrintable(name));
            QCOMPARE(picture.size().width(), 1120);
        }

        // Every plugin and QML module it loaded by name comes from a package it depends on.
        const QStringList plugins = loadedPlugins(loaderReport);
        // Proves that the reports were found and the pattern matched; without this, an empty list
        // would say nothing about the dependencies.
        QVERIFY2(plugins.filter("/qt6/qml/QtQuick/Controls/").size() > 0,
                 qPrintable(plugins.join('\n')));
        // One call for all paths: dpkg ends with a failure if any of them belongs to no package.
        const Run owners = run("dpkg", QStringList{"--search"} + plugins);
        QVERIFY2(owners.succeeded(), qPrintable(owners.output));
        const QSet<QString> depends = relationNames("Depends");
        for (const QString& line : owners.output.split('\n', Qt::SkipEmptyParts)) {
            // A line reads like "qt6-wayland:amd64: /usr/lib/...", so the part before the first
            // colon is the package name without its architecture.
            const QString package = line.section(':', 0, 0);
            QVERIFY2(depends.contains(package),
                     qPrintable(line + "\nis not in Depends: " + controlField("Depends")));
        }
    }

    // The package's trigger watches the file the interpreter's link points at: it fires when an
    // upgrade of the system's Python replaces that file, or turns it to another version.
    void triggerWatchesTheSystemsPython() {
        const QString triggers =
            QString::fromUtf8(TestEnvironment::readFile(control() + "/triggers"));
        QCOMPARE(triggers,
                 "interest-noawait " + QFileInfo(interpreterLink()).symLinkTarget() + "\n");
    }

    // The package carries no bytecode (it depends on the interpreter's version). Its postinst
    // compiles that of the modules the shipped scripts import, and only theirs (the scripts they
    // start with are compiled at every run regardless), when the package is configured and
    // again when its trigger fires, removing what another interpreter or an older package left;
    // the install script then loads its body from it. The prerm removes it again.
    void maintainerScriptsCompileAndRemoveTheScriptsBytecode_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("leftBefore");
        QTest::newRow("installed") << "configure" << QStringList();
        QTest::newRow("python3 changed")
            << "triggered"
            << QStringList{"orv/tools/install/__pycache__/orv_install.cpython-39.pyc",
                           "orv/tools/install/__pycache__/install.cpython-39.pyc",
                           "xlift/__pycache__/gone.cpython-39.pyc"};
    }

    void maintainerScriptsCompileAndRemoveTheScriptsBytecode() {
        QFETCH(QString, action);
        QFETCH(QStringList, leftBefore);
        QCOMPARE(bytecode(), QStringList());
        for (const QString& file : leftBefore)
            TestEnvironment::writeFile(resources() + "/source/" + file, "old bytecode");

        const QString tag =
            run(interpreterLink(), {"-I", "-c", "import sys; print(sys.implementation.cache_tag)"})
                .output.trimmed();
        QVERIFY(tag.startsWith("cpython-"));
        QStringList expected;
        QDirIterator sources(resources() + "/source", {"*.py"}, QDir::Files,
                             QDirIterator::Subdirectories);
        while (sources.hasNext()) {
            const QFileInfo source(sources.next());
            if (source.fileName() == "install.py" || source.fileName() == "xlift.py") continue;
            expected.append(QDir(resources() + "/source")
                                .relativeFilePath(source.path() + "/__pycache__/" +
                                                  source.completeBaseName() + "." + tag + ".pyc"));
        }
        expected.sort();

        QProcessEnvironment environment = applicationEnvironment();
        environment.insert("DPKG_ROOT", m_tree);
        const QStringList arguments =
            action == "triggered"
                ? QStringList{action, QFileInfo(interpreterLink()).symLinkTarget()}
                : QStringList{action};
        const Run compiled = run(control() + "/postinst", arguments, environment);
        QVERIFY2(compiled.succeeded() && compiled.output.isEmpty(), qPrintable(compiled.output));
        QCOMPARE(bytecode(), expected);

        const QString script = resources() + "/source/orv/tools/install";
        const Run status =
            run(interpreterLink(),
                QStringList{"-v"} + installScript(m_env.root() + "/bytecode home") << "--status",
                applicationEnvironment());
        QVERIFY2(status.succeeded(), qPrintable(status.output));
        QVERIFY2(
            status.output.contains("code object from '" + script + "/__pycache__/orv_install."),
            qPrintable(status.output));

        const Run removed = run(control() + "/prerm", {"remove"}, environment);
        QVERIFY2(removed.succeeded(), qPrintable(removed.output));
        QCOMPARE(bytecode(), QStringList());
        QVERIFY(!QFileInfo::exists(script + "/__pycache__"));
    }

    // The unpacked tree carries everything a build needs: its interpreter link reaches the
    // system's Python, the install script answers and builds the game from the unpacked
    // samples, the build's guard is where the program looks for it, and the unpacked program
    // plays the game.
    void toolchainRunsFromTheUnpackedTree() {
        const Run guard = run(usr("libexec/orvanta/orvanta-guard"), {}, applicationEnvironment());
        QCOMPARE(guard.exitCode, 2); // it runs, and refuses to start without a group

        const QFileInfo python(resources() + "/toolchain/python/bin/python3");
        QVERIFY(python.isSymLink());
        QVERIFY2(QDir::isAbsolutePath(python.symLinkTarget()) && python.isExecutable(),
                 qPrintable(python.symLinkTarget()));

        // A path of the build machine in these files would lead nowhere on a player's machine.
        for (const QString& file :
             {QStringLiteral("/info.json"), QStringLiteral("/samples/inputs.json")}) {
            const QByteArray text = TestEnvironment::readFile(resources() + file);
            QVERIFY2(!text.contains(ORV_SOURCE_DIR) && !text.contains(ORV_BINARY_DIR),
                     qPrintable(file));
        }

        // The space in the name goes through status, build and play, so a step that splits paths
        // at spaces shows up here.
        const QString dest = m_env.root() + "/game home";
        const QProcessEnvironment environment = applicationEnvironment();
        // Standard error is left out, because the whole output has to parse as one JSON object.
        const Run status =
            run(python.filePath(), installScript(dest) << "--status", environment, false);
        QVERIFY2(status.succeeded(), qPrintable(status.output));
        QCOMPARE(QJsonDocument::fromJson(status.output.toUtf8()).object(),
                 QJsonObject({{"ready", false}, {"stale", QJsonArray()}, {"needs_disc", true}}));

        const Run build = run(python.filePath(), installScript(dest) << "--download", environment);
        QVERIFY2(build.succeeded(), qPrintable(build.output));
        QVERIFY(QFileInfo::exists(dest + "/build/host/liborv.dylib"));

        QProcessEnvironment play = environment;
        play.insert("ORV_PLAY", "1");
        play.insert("ORV_HOME", dest);
        play.insert("ORV_SAMPLE_TICK_MS", "0");
        // The exit code alone does not show that a game was played, so the closing message must
        // also be on standard output.
        const Run game = run(usr("bin/orvanta"), {}, play, false);
        QVERIFY2(game.succeeded(), qPrintable(game.output));
        QVERIFY2(game.output.contains("The voyage is over:"), qPrintable(game.output));
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
