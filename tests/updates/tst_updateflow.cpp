// The whole update path as the application builds it: the controller made from the information
// dictionary's entries, the real dialogs shown offscreen, and a local server holding a feed and
// an archive signed with the configured key.
#include "TestEnvironment.h"
#include "TestFeed.h"
#include "TestHttpServer.h"
#include "TestKeyPair.h"

#include "platform/Bundle.h"
#include "updates/UpdateController.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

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
