#include "TestEnvironment.h"
#include "base/Paths.h"
#include "platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

// The probe prints what a fresh process computes, so each case gets its own environment.
class TestPaths : public QObject {
    Q_OBJECT

    TestEnvironment m_env;

    QJsonObject probe(const QStringList& changes,
                      const QString& executable = QStringLiteral(ORV_PATHS_PROBE),
                      const QString& folder = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& change : changes) {
            const qsizetype equals = change.indexOf(u'=');
            if (equals < 0)
                environment.remove(change);
            else
                environment.insert(change.left(equals), change.mid(equals + 1));
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.isEmpty() ? m_env.root() : folder);
        process.start(executable, {});
        process.waitForFinished();
        return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    }

    QString expand(QString text) const {
        return text.replace(QStringLiteral("@H"), m_env.home())
            .replace(QStringLiteral("@R"), m_env.root());
    }

    // What the system finds at `path`: its deepest existing part with links resolved, then the
    // names of the parts still to be made.
    static QString systemName(const QString& path) {
        QFileInfo info(path);
        QString rest;
        for (; !info.exists(); info.setFile(info.path()))
            rest.prepend(QLatin1Char('/') + info.fileName());
        return info.canonicalFilePath() + rest;
    }

  private slots:
    void locations_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QVariantMap>("expected");
        const QStringList noXdg{"XDG_DATA_HOME", "XDG_STATE_HOME"};
        const QVariantMap defaults{
            {"home", "@H/.local/share/Orvanta"},
            {"game", "@H/.local/share/Orvanta/game"},
            {"library", "@H/.local/share/Orvanta/build/host/liborv.dylib"},
            {"firstLaunch", "@H/.local/share/Orvanta/.launched"},
            {"logs", "@H/.local/state/Orvanta"},
            {"gameLog", "@H/.local/state/Orvanta/orv.log"},
            {"installLog", "@H/.local/state/Orvanta/install.log"},
        };
        QTest::newRow("defaults") << noXdg << defaults;
        QTest::newRow("empty override") << (noXdg + QStringList{"ORV_HOME="}) << defaults;
        QTest::newRow("relative XDG folders are ignored")
            << QStringList{"XDG_DATA_HOME=data", "XDG_STATE_HOME=state"} << defaults;
        QTest::newRow("override moves the game, not the logs")
            << (noXdg + QStringList{"ORV_HOME=@R/mine"})
            << QVariantMap{{"home", "@R/mine"},
                           {"game", "@R/mine/game"},
                           {"library", "@R/mine/build/host/liborv.dylib"},
                           {"firstLaunch", "@R/mine/.launched"},
                           {"gameLog", "@H/.local/state/Orvanta/orv.log"}};
        QTest::newRow("relative override, trailing slash")
            << QStringList{"ORV_HOME=rel/x/"}
            << QVariantMap{{"home", "@R/rel/x"}, {"library", "@R/rel/x/build/host/liborv.dylib"}};
        QTest::newRow("XDG folders") << QStringList{"XDG_DATA_HOME=@R/d", "XDG_STATE_HOME=@R/s"}
                                     << QVariantMap{{"home", "@R/d/Orvanta"},
                                                    {"logs", "@R/s/Orvanta"},
                                                    {"installLog", "@R/s/Orvanta/install.log"}};
    }

    void locations() {
#ifdef Q_OS_MACOS
        QSKIP("The defaults are the XDG folders of Linux; macOS uses the user's Library folders");
#endif
        QFETCH(QStringList, environment);
        QFETCH(QVariantMap, expected);
        for (QString& change : environment)
            change = expand(change);
        const QJsonObject paths = probe(environment);
        QCOMPARE(paths.value("title").toString(), QStringLiteral("Orvanta"));
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(paths.value(it.key()).toString(), expand(it.value().toString()));
    }

    // ".." after a symbolic link leads to the parent of the link's target, as the system goes,
    // not back to the folder that holds the link. @L is that folder and the probe's current one.
    void homeThroughALink_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("meant"); // below @L
        QTest::newRow("relative") << "link/../x"
                                  << "a/x";
        QTest::newRow("absolute") << "@L/link/../x"
                                  << "a/x";
        QTest::newRow("trailing slash") << "link/../x/"
                                        << "a/x";
        QTest::newRow("two levels up") << "link/../../x"
                                       << "x";
        QTest::newRow("not made yet") << "link/../new/home"
                                      << "a/new/home";
        QTest::newRow("missing folder before ..") << "link/missing/../x"
                                                  << "a/b/x";
    }

    void homeThroughALink() {
        QFETCH(QString, value);
        QFETCH(QString, meant);
        const QString folder = m_env.root() + "/links";
        for (const char* made : {"/a/b", "/a/x", "/x"})
            QDir().mkpath(folder + made);
        QFile::link("a/b", folder + "/link"); // link -> a/b
        QVERIFY(QFileInfo(folder + "/link").isSymLink());
        const QString home =
            probe({"ORV_HOME=" + value.replace("@L", folder)}, ORV_PATHS_PROBE, folder)
                .value("home")
                .toString();
        QCOMPARE(systemName(home), systemName(folder + '/' + meant));
    }

    // The bundle's folders follow the executable wherever its folder is copied.
    void relocatedFolder() {
#ifdef Q_OS_MACOS
        QSKIP(
            "The <prefix>/share/orvanta layout is Linux's; on macOS the bundle's folders hold it");
#endif
        for (const QString& prefix : {m_env.root() + "/first copy", m_env.root() + "/second"}) {
            QDir().mkpath(prefix + "/bin");
            QVERIFY(QFile::copy(ORV_PATHS_PROBE, prefix + "/bin/probe"));
            QFile::setPermissions(prefix + "/bin/probe", QFile::ReadOwner | QFile::ExeOwner);
            const QJsonObject paths = probe({}, prefix + "/bin/probe", m_env.home());
            QCOMPARE(paths.value("resources").toString(), prefix + "/share/orvanta");
            QCOMPARE(paths.value("frameworks").toString(), prefix + "/lib/orvanta");
            QCOMPARE(paths.value("guard").toString(), prefix + "/libexec/orvanta/orvanta-guard");
            QCOMPARE(paths.value("python").toString(),
                     prefix + "/share/orvanta/toolchain/python/bin/python3");
            QCOMPARE(paths.value("installer").toString(),
                     prefix + "/share/orvanta/source/orv/tools/install/install.py");
            QCOMPARE(paths.value("xlift").toString(), prefix + "/share/orvanta/source/xlift");
        }
    }

    void exists() {
        const QString file = m_env.root() + "/file", folder = m_env.root() + "/folder";
        TestEnvironment::writeFile(file, "x");
        QDir().mkpath(folder);
        QVERIFY(QFile::link(m_env.root() + "/missing", m_env.root() + "/dangling"));
        QVERIFY(QFile::link(file, m_env.root() + "/link"));
        QVERIFY(Paths::exists(file));
        QVERIFY(Paths::exists(folder));
        QVERIFY(Paths::exists(m_env.root() + "/link"));
        QVERIFY(!Paths::exists(m_env.root() + "/dangling"));
        QVERIFY(!Paths::exists(m_env.root() + "/missing"));
    }

    void valuesAreFixedOnFirstUse() {
        qputenv("ORV_HOME", QFile::encodeName(m_env.root() + "/one"));
        const QString first = Paths::library();
        qputenv("ORV_HOME", QFile::encodeName(m_env.root() + "/two"));
        QCOMPARE(Paths::library(), first);
        QCOMPARE(Paths::home(), m_env.root() + "/one");
        qunsetenv("ORV_HOME");
    }

    void infoDictionary() {
#ifdef Q_OS_MACOS
        QSKIP("info.json is Linux's; the information dictionary is the bundle's Info.plist on "
              "macOS; a test program has none to fake");
#endif
        const QString info = Paths::resources() + "/info.json";
        TestEnvironment::writeFile(info, R"({"CFBundleShortVersionString": "2.5", "Other": 1})");
        QCOMPARE(Bundle::infoValue("CFBundleShortVersionString").toString(), QStringLiteral("2.5"));
        QVERIFY(!Bundle::infoValue("OrvUpdatePublicKey").isValid());
        TestEnvironment::writeFile(info, R"(["not", "an", "object"])");
        QVERIFY(!Bundle::infoValue("CFBundleShortVersionString").isValid());
        QFile::remove(info);
        QVERIFY(!Bundle::infoValue("CFBundleShortVersionString").isValid());
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
