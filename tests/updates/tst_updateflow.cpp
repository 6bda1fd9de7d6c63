// The whole update path as the application builds it: the controller made from the information
// dictionary's entries, the real dialogs shown offscreen, and a local server holding a feed and
// an archive signed with the configured key.
#include "TestEnvironment.h"
#include "TestFeed.h"
#include "TestHttpServer.h"
#include "TestKeyPair.h"

#include "platform/Bundle.h"
#include "updates/FeedUpdater.h"
#include "updates/UpdateController.h"
#include "updates/WidgetUpdatePresenter.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

constexpr int patience = 15000;

QMessageBox* shownMessage() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

QString shownText() {
    return shownMessage() ? shownMessage()->text() : QString();
}

void press(const QString& title) {
    for (QAbstractButton* button : shownMessage()->buttons())
        if (button->text() == title) return button->click();
    QFAIL(qPrintable("no button " + title));
}

// A player's click: pressed and released over the button's centre.
void clickOn(const QString& title) {
    for (QAbstractButton* button : shownMessage()->buttons())
        if (button->text() == title) return QTest::mouseClick(button, Qt::LeftButton);
    QFAIL(qPrintable("no button " + title));
}

} // namespace

class UpdateFlowTest : public QObject {
    Q_OBJECT

    TestEnvironment m_environment;
    TestKeyPair m_keys;
    const QByteArray m_archive = TestFeedItem::archive();

  private slots:
    void initTestCase() {
#ifdef Q_OS_MACOS
        QSKIP("The version comes from info.json here; the information dictionary is the bundle's "
              "Info.plist on macOS; a test program has none to fake");
#endif
        TestEnvironment::writeFile(Bundle::resourcesFolder() + "/info.json",
                                   "{\"CFBundleShortVersionString\": \"1.0\"}");
    }

    void checkDownloadAndVerify_data() {
        QTest::addColumn<bool>("tampered");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("downloads");
        QTest::newRow("genuine") << false << "Orvanta 1.2 has been downloaded and verified."
                                 << QStringList{"orvanta-1.2.tar.gz"};
        QTest::newRow("tampered") << true << "The update could not be downloaded." << QStringList();
    }

    void checkDownloadAndVerify() {
        QFETCH(bool, tampered);
        QFETCH(QString, ending);
        QFETCH(QStringList, downloads);
        TestHttpServer server;
        TestFeedItem item{"1.2"};
        item.url = server.url("/orvanta-1.2.tar.gz").toString();
        item.length = m_archive.size();
        item.signature = m_keys.signRelease("1.2", m_archive);
        server.serve("/feed.xml", TestFeedItem::feed({item}));
        QByteArray served = m_archive;
        if (tampered) served[served.size() - 1] = char(served.back() ^ 0x04);
        server.serve("/orvanta-1.2.tar.gz", served);

        const auto controller =
            UpdateController::create(m_keys.publicKeyBase64(), server.url("/feed.xml").toString());
        QVERIFY(controller);
        controller->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(shownText(), "A new version of Orvanta is available.", patience);
        press("Download");
        QTRY_COMPARE_WITH_TIMEOUT(shownText(), ending, patience);

        QDir folder(m_environment.home() + "/Downloads");
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), downloads);
        if (!tampered)
            QCOMPARE(TestEnvironment::readFile(folder.filePath(downloads.first())), m_archive);
        folder.removeRecursively();
        shownMessage()->close();
    }

    // Every way a download can fail, some at once inside the offer's own button handler, some
    // later from the network: the player who clicks "Download" sees the failure and its reason.
    // The updater is the application's own, with transfer limits short enough for a test.
    void downloadFailureReachesTheScreen_data() {
        using B = TestHttpServer::Behaviour;
        QTest::addColumn<QString>("address"); // where the feed says the archive is; empty: here
        QTest::addColumn<qint64>("length");   // what the feed announces; 0: the archive's size
        QTest::addColumn<QString>("signature");
        QTest::addColumn<int>("behaviour"); // how the server sends the archive
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location"); // where a redirect leads
        QTest::addColumn<bool>("folderBlocked");  // a file stands where the download folder goes
        QTest::addColumn<QString>("message");

        const QString genuine = m_keys.signRelease("1.2", m_archive);
        const QString unverifiable = "Orvanta 1.2 cannot be verified (its signature or size is "
                                     "missing), so it was not downloaded.";
        const QString timedOut = "The update server did not answer in time.";
        const int answer = int(B::Answer);
        QTest::newRow("address not secure")
            << "http://example.org/orvanta-1.2.tar.gz" << qint64(0) << genuine << answer << 200
            << QByteArray() << false
            << "The update's download address is not a secure (https) address, so nothing was "
               "downloaded.";
        QTest::newRow("signature malformed")
            << QString() << qint64(0) << "!!!!" + genuine.mid(4) << answer << 200 << QByteArray()
            << false << unverifiable;
        QTest::newRow("no signature") << QString() << qint64(0) << QString() << answer << 200
                                      << QByteArray() << false << unverifiable;
        QTest::newRow("no size") << QString() << qint64(-1) << genuine << answer << 200
                                 << QByteArray() << false << unverifiable;
        QTest::newRow("download folder cannot be made")
            << QString() << qint64(0) << genuine << answer << 200 << QByteArray() << true
            << "The update could not be saved in the folder “" +
                   QDir::toNativeSeparators(m_environment.home() + "/Downloads") + "”.";
        QTest::newRow("archive missing")
            << QString() << qint64(0) << genuine << answer << 404 << QByteArray() << false
            << "The update server answered with an error (HTTP 404).";
        QTest::newRow("server error")
            << QString() << qint64(0) << genuine << answer << 500 << QByteArray() << false
            << "The update server answered with an error (HTTP 500).";
        QTest::newRow("server closes halfway")
            << QString() << qint64(0) << genuine << int(B::CloseHalfway) << 200 << QByteArray()
            << false << "The update server closed the connection before everything arrived.";
        QTest::newRow("server stops halfway")
            << QString() << qint64(0) << genuine << int(B::HangHalfway) << 200 << QByteArray()
            << false << timedOut;
        QTest::newRow("server never answers")
            << QString() << qint64(0) << genuine << int(B::NeverAnswer) << 200 << QByteArray()
            << false << timedOut;
        QTest::newRow("server too slow")
            << QString() << qint64(0) << genuine << int(B::Trickle) << 200 << QByteArray() << false
            << "The update server took too long to send everything.";
        QTest::newRow("redirected to plain http")
            << QString() << qint64(0) << genuine << int(B::Redirect) << 302
            << QByteArray("http://example.org/orvanta-1.2.tar.gz") << false
            << "The update server sent Orvanta to an address that is not secure (https).";
        QTest::newRow("size not as announced")
            << QString() << qint64(m_archive.size() + 1) << genuine << answer << 200 << QByteArray()
            << false
            << "The downloaded update does not have the size the update information gives, so "
               "it was deleted.";
        QTest::newRow("signed for other content")
            << QString() << qint64(0) << m_keys.signRelease("1.2", "other content") << answer << 200
            << QByteArray() << false
            << "The downloaded update failed its signature check, so it was deleted.";
    }

    void downloadFailureReachesTheScreen() {
        QFETCH(QString, address);
        QFETCH(qint64, length);
        QFETCH(QString, signature);
        QFETCH(int, behaviour);
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QFETCH(bool, folderBlocked);
        QFETCH(QString, message);
        TestHttpServer server;
        TestFeedItem item{"1.2"};
        item.url = address.isEmpty() ? server.url("/orvanta-1.2.tar.gz").toString() : address;
        item.length = length == 0 ? m_archive.size() : length;
        item.signature = signature;
        server.serve("/feed.xml", TestFeedItem::feed({item}));
        server.route("/orvanta-1.2.tar.gz",
                     {TestHttpServer::Behaviour(behaviour), m_archive, status, location});
        const QString downloads = m_environment.home() + "/Downloads";
        QDir(downloads).removeRecursively();
        QFile::remove(downloads);
        if (folderBlocked) TestEnvironment::writeFile(downloads, "in the way");

        UpdateChecker::Settings settings;
        settings.feed = server.url("/feed.xml");
        settings.publicKey = m_keys.publicKey();
        settings.currentVersion = "1.0";
        settings.operatingSystem = "linux";
        settings.systemVersion = "12";
        settings.downloadFolder = downloads;
        settings.timeout = 20 * TestHttpServer::trickleInterval;
        settings.downloadTimeLimit = 3s;
        FeedUpdater updater(settings, std::make_unique<WidgetUpdatePresenter>());
        updater.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(shownText(), "A new version of Orvanta is available.", patience);
        clickOn("Download");
        QTRY_COMPARE_WITH_TIMEOUT(shownText(), "The update could not be downloaded.", patience);
        QVERIFY2(shownMessage()->informativeText().contains(message.toHtmlEscaped()),
                 qPrintable(shownMessage()->informativeText()));
        if (!folderBlocked)
            QCOMPARE(QDir(downloads).entryList(QDir::Files | QDir::Hidden), QStringList());
        shownMessage()->close();
    }

    void upToDateAnswersOnlyWhenAsked() {
        TestHttpServer server;
        server.serve("/feed.xml", TestFeedItem::feed({{"1.0"}}));
        const auto controller =
            UpdateController::create(m_keys.publicKeyBase64(), server.url("/feed.xml").toString());
        controller->checkInBackground();
        QTRY_COMPARE_WITH_TIMEOUT(server.requests("/feed.xml"), 1, patience);
        controller->checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(shownText(), "You're up to date.", patience);
        QCOMPARE(server.requests("/feed.xml"), 2);
        shownMessage()->close();
    }
};

QTEST_MAIN(UpdateFlowTest)
#include "tst_updateflow.moc"
