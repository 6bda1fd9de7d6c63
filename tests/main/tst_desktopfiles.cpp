#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

// The menu entry, the icon and the AppStream description, as `cmake --install` lays them out.
class TestDesktopFiles : public QObject {
    Q_OBJECT

    TestEnvironment m_env;
    QString m_prefix;

    QString installed(const QString& relative) const { return m_prefix + "/share/" + relative; }

    // Returns the program's whole output for use in a failure message. The exit code is written
    // only when the program finishes in time, so callers start it at -1 and a timeout or a program
    // that won't start counts as failure; a crash also gives -1.
    static QString run(const QString& program, const QStringList& arguments, int* exitCode) {
        QProcess process;
        // Errors and ordinary output arrive in one text, so readAll misses neither.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(120000)) return "did not finish: " + process.errorString();
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAll());
    }

  private slots:
    void initTestCase() {
        m_prefix = m_env.root() + "/prefix";
        int exitCode = -1;
        const QString output =
            run(ORV_CMAKE, {"--install", ORV_BINARY_DIR, "--prefix", m_prefix}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
    }

    void validates_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("installed menu entry") << installed("applications/" ORV_APP_ID ".desktop")
                                              << "desktop-file-validate" << QStringList();
        QTest::newRow("staged menu entry")
            << QString(ORV_STAGE "/share/applications/" ORV_APP_ID ".desktop")
            << "desktop-file-validate" << QStringList();
        QTest::newRow("installed metainfo")
            << installed("metainfo/" ORV_APP_ID ".metainfo.xml") << "appstreamcli"
            << QStringList{"validate", "--no-net", "--pedantic"};
        QTest::newRow("staged metainfo")
            << QString(ORV_STAGE "/share/metainfo/" ORV_APP_ID ".metainfo.xml") << "appstreamcli"
            << QStringList{"validate", "--no-net", "--pedantic"};
    }

    void validates() {
        QFETCH(QString, file);
        QFETCH(QString, validator);
        QFETCH(QStringList, options);
        QVERIFY2(QFile::exists(file), qPrintable(file));
        int exitCode = -1;
        const QString output = run(validator, options << file, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(output));
        if (validator == "desktop-file-validate")
            QVERIFY2(output.trimmed().isEmpty(), qPrintable(output));
        // No remark at all but for the capital in the id: it is the desktop entry's id, whose
        // convention capitalises its last part, and the window's and the icon's name too.
        static const QRegularExpression remark("^[EWIP]: (?!\\S+: cid-contains-uppercase-letter)",
                                               QRegularExpression::MultilineOption);
        QVERIFY2(!output.contains(remark), qPrintable(output));
    }

    // The entry starts the installed program and finds its icon by the same id.
    void entryIconAndDescriptionAgree() {
        QSettings entry(installed("applications/" ORV_APP_ID ".desktop"), QSettings::IniFormat);
        entry.beginGroup("Desktop Entry");
        QCOMPARE(entry.value("Exec").toString(), QString("orvanta"));
        QCOMPARE(entry.value("Icon").toString(), QString(ORV_APP_ID));
        QVERIFY(QFile::exists(m_prefix + "/bin/orvanta"));

        const QByteArray icon =
            TestEnvironment::readFile(installed("icons/hicolor/scalable/apps/" ORV_APP_ID ".svg"));
        QVERIFY(icon.contains("<svg"));

        const QByteArray metainfo =
            TestEnvironment::readFile(installed("metainfo/" ORV_APP_ID ".metainfo.xml"));
        QVERIFY(metainfo.contains("<id>" ORV_APP_ID "</id>"));
        QVERIFY(metainfo.contains("<launchable type=\"desktop-id\">" ORV_APP_ID
                                  ".desktop</launchable>"));
        QVERIFY(metainfo.contains("version=\"" ORV_VERSION "\""));
        QVERIFY(metainfo.contains("date=\"" ORV_RELEASE_DATE "\""));
        QVERIFY(metainfo.contains("<url type=\"homepage\">" ORV_HOMEPAGE_URL "</url>"));
    }

    // The newest release's notes are the changelog's newest entry, item by item.
    void releaseNotesComeFromTheChangelog() {
        int exitCode = -1;
        const QString changelog =
            run("gzip", {"-dc", installed("doc/orvanta/changelog.gz")}, &exitCode);
        QCOMPARE(exitCode, 0);
        QStringList items;
        for (const QString& line : changelog.section("\n -- ", 0, 0).split('\n')) {
            if (line.startsWith("  * "))
                items.append(line.mid(4).trimmed());
            else if (line.startsWith("    ") && !items.isEmpty())
                items.last() += ' ' + line.trimmed();
        }
        QVERIFY(!items.isEmpty());

        const QString metainfo = QString::fromUtf8(
            TestEnvironment::readFile(installed("metainfo/" ORV_APP_ID ".metainfo.xml")));
        const QString newest = metainfo.section("<release ", 1, 1).section("</release>", 0, 0);
        QVERIFY(newest.startsWith("version=\"" ORV_VERSION "\""));
        QStringList notes;
        static const QRegularExpression item("<li>(.*?)</li>");
        for (const QRegularExpressionMatch& match : item.globalMatch(newest))
            notes.append(
                match.captured(1).replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&"));
        QCOMPARE(notes, items);
    }

    // Every screenshot the description names below the home page is installed, a picture of a
    // pane at two pixels per point as snapshot mode draws it. A sanitizer or fuzz build draws
    // none.
    void screenshotsAreInstalledBesideTheDescription() {
        if (!ORV_SCREENSHOTS_DRAWN)
            QSKIP("this build draws no screenshots (sanitizers or fuzzing)");
        const QString metainfo = QString::fromUtf8(
            TestEnvironment::readFile(installed("metainfo/" ORV_APP_ID ".metainfo.xml")));
        static const QRegularExpression image("<image type=\"source\">([^<]*)</image>");
        QStringList names;
        for (const QRegularExpressionMatch& match : image.globalMatch(metainfo)) {
            const QString address = match.captured(1);
            QVERIFY2(address.startsWith(ORV_HOMEPAGE_URL "screenshots/"), qPrintable(address));
            names.append(address.section('/', -1));
        }
        QVERIFY(names.size() >= 2);
        QStringList sorted = names;
        sorted.sort();
        QCOMPARE(QDir(installed("orvanta/screenshots")).entryList(QDir::Files, QDir::Name), sorted);
        for (const QString& name : names) {
            QImage picture;
            QVERIFY2(picture.load(installed("orvanta/screenshots/" + name), "PNG"),
                     qPrintable(name));
            QCOMPARE(picture.width(), 1120);
            QVERIFY(picture.height() > 200);
        }
    }

    // The window's X11 class (Qt takes the program's name) ties the window to the entry, and
    // "Set Up Again" starts the program with --setup.
    void entryMatchesTheWindowAndSetsUpAgain() {
        QSettings entry(installed("applications/" ORV_APP_ID ".desktop"), QSettings::IniFormat);
        entry.beginGroup("Desktop Entry");
        QCOMPARE(entry.value("StartupWMClass").toString(), QString("orvanta"));
        QCOMPARE(entry.value("Actions").toString(), QString("setup")); // QSettings drops the ";"
        // Without this the next beginGroup would nest inside "Desktop Entry" and both lookups
        // below would come back empty.
        entry.endGroup();
        entry.beginGroup("Desktop Action setup");
        QCOMPARE(entry.value("Name").toString(), QString("Set Up Again"));
        QCOMPARE(entry.value("Exec").toString(), QString("orvanta --setup"));
    }

    // PNG pictures of the icon for the theme's fixed sizes, each of its own size and not blank.
    void pngIconsBesideTheSvg_data() {
        QTest::addColumn<int>("size");
        for (int size : {48, 128, 256})
            QTest::addRow("%dx%d", size, size) << size;
    }

    void pngIconsBesideTheSvg() {
        QFETCH(int, size);
        // Both %1 take the size, so 48 gives icons/hicolor/48x48/apps/.
        const QString path =
            installed(QString("icons/hicolor/%1x%1/apps/" ORV_APP_ID ".png").arg(size));
        QImage icon;
        QVERIFY2(icon.load(path, "PNG"), qPrintable(path));
        QCOMPARE(icon.size(), QSize(size, size));
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);                  // transparent corner
        QVERIFY(qAlpha(icon.pixel(size / 2, size / 2)) == 255); // the orb in the middle
        // A strong red at the centre, pixel (24, 24) of the 48 icon, rules out a picture that is
        // opaque but black.
        QVERIFY(icon.pixelColor(size / 2, size / 2).red() > 200);
    }
};

QTEST_GUILESS_MAIN(TestDesktopFiles)
#include "tst_desktopfiles.moc"
