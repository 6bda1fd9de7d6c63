// The updater against a real HTTP server on 127.0.0.1: feeds and archives signed in the test
// with a key pair made for it.
#include "TestEnvironment.h"
#include "TestFeed.h"
#include "TestHttpServer.h"
#include "TestKeyPair.h"

#include "updates/FeedUpdater.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateController.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int patience = 15000;

using Item = TestFeedItem;

QByteArray feed(const QList<Item>& items) {
    return TestFeedItem::feed(items);
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// The first argument of the only emission of `spy`, as text.
QString onlyMessage(const QSignalSpy& spy) {
    return spy.size() == 1 ? spy.first().first().toString() : QString();
}

// Records what the player would have seen and keeps the callbacks the dialogs would hold.
class RecordingPresenter final : public UpdatePresenter {
  public:
    QStringList events;
    std::function<void()> download;
    std::function<void()> cancel;
    QString downloadedPath;

    void showUpToDate(const QString& version) override { events << "up to date " + version; }
    void showCheckFailure(const QString&) override { events << "check failed"; }
    void offerUpdate(const UpdateRelease& release, const QString&,
                     std::function<void()> download) override {
        events << "offer " + release.shownVersion();
        this->download = std::move(download);
    }
    void showDownloadStarted(const UpdateRelease&, std::function<void()> cancel) override {
        events << "downloading";
        this->cancel = std::move(cancel);
    }
    void showDownloadProgress(qint64, qint64) override {}
    void showDownloadFailure(const QString&) override { events << "download failed"; }
    void showDownloaded(const UpdateRelease& release, const QString& path) override {
        events << "downloaded " + release.shownVersion();
        downloadedPath = path;
    }
};

} // namespace

class UpdateCheckerTest : public QObject {
    Q_OBJECT

  private:
    TestEnvironment m_environment;
    TestKeyPair m_keys;
    QByteArray m_archive = TestFeedItem::archive();
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_downloads;

    UpdateChecker::Settings settings(const QString& current = QStringLiteral("1.0")) {
        UpdateChecker::Settings settings;
        settings.feed = m_server->url("/feed.xml");
        settings.publicKey = m_keys.publicKey();
        settings.currentVersion = current;
        settings.operatingSystem = QStringLiteral("linux");
        settings.systemVersion = QStringLiteral("12");
        settings.downloadFolder = m_downloads->path() + "/Downloads";
        settings.timeout = 400ms;
        return settings;
    }

    // A release of version 1.2 whose archive the server holds at /orvanta-1.2.tar.gz.
    Item signedItem() {
        Item item{QStringLiteral("1.2")};
        item.url = m_server->url("/orvanta-1.2.tar.gz").toString();
        item.length = m_archive.size();
        item.signature = m_keys.signRelease(item.version, m_archive);
        return item;
    }

    UpdateRelease find(UpdateChecker& checker) {
        QSignalSpy found(&checker, &UpdateChecker::updateFound);
        checker.check();
        if (!found.wait(patience)) return {};
        return found.first().first().value<UpdateRelease>();
    }

    // What the one failure of a check with `settings` says; empty when there is not exactly one.
    static QString checkFailure(const UpdateChecker::Settings& settings) {
        UpdateChecker checker(settings);
        QSignalSpy failed(&checker, &UpdateChecker::checkFailed);
        checker.check();
        if (!QTest::qWaitFor([&] { return !failed.isEmpty(); }, patience)) return "<no failure>";
        return onlyMessage(failed);
    }

  private slots:
    void init() {
        m_server = std::make_unique<TestHttpServer>();
        m_downloads = std::make_unique<QTemporaryDir>();
    }

    void check_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");

        QTest::newRow("newer version") << feed({{"1.2"}}) << "1.0"
                                       << "found 1.2";
        QTest::newRow("same version") << feed({{"1.0"}}) << "1.0"
                                      << "up to date";
        QTest::newRow("same version, written longer") << feed({{"1.0.0"}}) << "1.0"
                                                      << "up to date";
        QTest::newRow("older version") << feed({{"0.9"}}) << "1.0"
                                       << "up to date";
        QTest::newRow("numeric, not textual") << feed({{"1.10"}}) << "1.9"
                                              << "found 1.10";
        QTest::newRow("newest of several") << feed({{"1.1"}, {"1.3"}, {"1.2"}}) << "1.0"
                                           << "found 1.3";
        QTest::newRow("other system skipped") << feed({{"2.0", "macos"}, {"1.0"}}) << "1.0"
                                              << "up to date";
        QTest::newRow("other system skipped, own found")
            << feed({{"3.0", "macos"}, {"1.1"}}) << "1.0"
            << "found 1.1";
        QTest::newRow("system too old") << feed({{"2.0", "linux", {}, 100, {}, "13"}}) << "1.0"
                                        << "up to date";
        QTest::newRow("system new enough") << feed({{"2.0", "linux", {}, 100, {}, "11.5"}}) << "1.0"
                                           << "found 2.0";
        QTest::newRow("unusable version skipped") << feed({{"2.0beta"}}) << "1.0"
                                                  << "up to date";
        QTest::newRow("empty feed") << feed({}) << "1.0"
                                    << "up to date";
        QTest::newRow("not a feed") << QByteArray("<html><body>Welcome</body></html>") << "1.0"
                                    << "failed";
        QTest::newRow("cut off") << feed({{"1.2"}}).left(200) << "1.0"
                                 << "failed";
        QTest::newRow("not XML") << QByteArray("\x89PNG\r\n garbage") << "1.0"
                                 << "failed";
    }

    void check() {
        QFETCH(QByteArray, document);
        QFETCH(QString, current);
        QFETCH(QString, expected);
        m_server->serve("/feed.xml", document);
        UpdateChecker checker(settings(current));
        QSignalSpy upToDate(&checker, &UpdateChecker::upToDate);
        QSignalSpy found(&checker, &UpdateChecker::updateFound);
        QSignalSpy failed(&checker, &UpdateChecker::checkFailed);
        checker.check();
        QTRY_COMPARE_WITH_TIMEOUT(upToDate.size() + found.size() + failed.size(), 1, patience);
        QString outcome = upToDate.size() ? "up to date" : failed.size() ? "failed" : "";
        if (found.size()) outcome = "found " + found.first().first().value<UpdateRelease>().version;
        QCOMPARE(outcome, expected);
        if (failed.size())
            QCOMPARE(onlyMessage(failed),
                     "The update information from the server could not be read.");
    }

    void checkFailures_data() {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        using B = TestHttpServer::Behaviour;
        QTest::newRow("missing") << int(B::Answer) << 404
                                 << "The update server answered with an error (HTTP 404).";
        QTest::newRow("server error")
            << int(B::Answer) << 500 << "The update server answered with an error (HTTP 500).";
        QTest::newRow("never answers")
            << int(B::NeverAnswer) << 200 << "The update server did not answer in time.";
        QTest::newRow("closes halfway")
            << int(B::CloseHalfway) << 200
            << "The update server closed the connection before everything arrived.";
    }

    void checkFailures() {
        QFETCH(int, behaviour);
        QFETCH(int, status);
        QFETCH(QString, message);
        m_server->route("/feed.xml",
                        {TestHttpServer::Behaviour(behaviour), feed({{"1.2"}}), status});
        QCOMPARE(checkFailure(settings()), message);
    }

    void oversizedFeed() {
        m_server->serve("/feed.xml", feed({{"1.2"}}) + "<!--" + QByteArray(3 << 20, ' ') + "-->");
        QCOMPARE(checkFailure(settings()),
                 "The update information from the server is too large to be genuine.");
    }

    void offline() {
        UpdateChecker::Settings offline = settings();
        const QUrl unused = m_server->url("/feed.xml");
        m_server.reset(); // nothing listens on that port any more
        offline.feed = unused;
        QCOMPARE(checkFailure(offline),
                 "The update server could not be reached; check that this computer is online.");
    }

    void onlySecureAddresses_data() {
        QTest::addColumn<QString>("feedAddress");
        QTest::newRow("plain http elsewhere") << "http://example.org/feed.xml";
        QTest::newRow("plain http to a private network") << "http://192.168.1.1/feed.xml";
        QTest::newRow("local file") << "file:///etc/passwd";
        QTest::newRow("ftp") << "ftp://example.org/feed.xml";
        QTest::newRow("none") << "";
    }

    void onlySecureAddresses() {
        QFETCH(QString, feedAddress);
        UpdateChecker::Settings insecure = settings();
        insecure.feed = QUrl(feedAddress);
        UpdateChecker checker(insecure);
        QSignalSpy failed(&checker, &UpdateChecker::checkFailed);
        checker.check();
        QCOMPARE(onlyMessage(failed), "No secure (https) address for updates is configured.");
        QVERIFY(!checker.isChecking());
    }

    void redirects_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("expected");
        QTest::newRow("to loopback") << QByteArray("/moved.xml") << "found 1.2";
        QTest::newRow("to plain http elsewhere")
            << QByteArray("http://example.invalid/feed.xml")
            << "The update server sent Orvanta to an address that is not secure (https).";
    }

    void redirects() {
        QFETCH(QByteArray, target);
        QFETCH(QString, expected);
        m_server->route("/feed.xml", {TestHttpServer::Behaviour::Redirect, {}, 302, target});
        m_server->serve("/moved.xml", feed({{"1.2"}}));
        UpdateChecker checker(settings());
        QSignalSpy found(&checker, &UpdateChecker::updateFound);
        QSignalSpy failed(&checker, &UpdateChecker::checkFailed);
        checker.check();
        QTRY_COMPARE_WITH_TIMEOUT(found.size() + failed.size(), 1, patience);
        QCOMPARE(found.size() ? "found " + found.first().first().value<UpdateRelease>().version
                              : onlyMessage(failed),
                 expected);
    }

    void verifiedDownload() {
        m_server->serve("/feed.xml", feed({signedItem()}));
        m_server->serve("/orvanta-1.2.tar.gz", m_archive);
        UpdateChecker checker(settings());
        const UpdateRelease release = find(checker);
        QCOMPARE(release.version, "1.2");

        QSignalSpy verified(&checker, &UpdateChecker::downloadVerified);
        QSignalSpy failed(&checker, &UpdateChecker::downloadFailed);
        QSignalSpy progress(&checker, &UpdateChecker::downloadProgress);
        checker.download(release);
        QVERIFY(verified.wait(patience));
        QCOMPARE(failed.size(), 0);
        const QString path = verified.first().first().toString();
        QCOMPARE(path, checker.settings().downloadFolder + "/orvanta-1.2.tar.gz");
        QCOMPARE(TestEnvironment::readFile(path), m_archive);
        QCOMPARE(entries(checker.settings().downloadFolder), QStringList{"orvanta-1.2.tar.gz"});
        QVERIFY(
            !(QFile::permissions(path) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther)));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toLongLong(), m_archive.size());
        QCOMPARE(progress.last().at(1).toLongLong(), m_archive.size());
    }

    void downloadKeepsExistingFiles() {
        m_server->serve("/orvanta-1.2.tar.gz", m_archive);
        UpdateChecker checker(settings());
        const QString folder = checker.settings().downloadFolder;
        TestEnvironment::writeFile(folder + "/orvanta-1.2.tar.gz", "the player's own file");
        QSignalSpy verified(&checker, &UpdateChecker::downloadVerified);
        const Item item = signedItem();
        checker.download(
            {item.version, {}, {}, {}, QUrl(item.url), item.length, {}, item.os, item.signature});
        QVERIFY(verified.wait(patience));
        QCOMPARE(verified.first().first().toString(), folder + "/orvanta-1.2 (2).tar.gz");
        QCOMPARE(TestEnvironment::readFile(folder + "/orvanta-1.2.tar.gz"),
                 "the player's own file");
    }

    void downloadNameFromHostileAddress() {
        m_server->serve("/files/..%2F..%2F.bashrc", m_archive);
        UpdateChecker checker(settings());
        QSignalSpy verified(&checker, &UpdateChecker::downloadVerified);
        Item item = signedItem();
        checker.download({item.version,
                          {},
                          {},
                          {},
                          m_server->url("/files/..%2F..%2F.bashrc"),
                          item.length,
                          {},
                          item.os,
                          item.signature});
        QVERIFY(verified.wait(patience));
        QCOMPARE(entries(checker.settings().downloadFolder), QStringList{"bashrc"});
        QCOMPARE(entries(m_downloads->path()), QStringList{"Downloads"});
    }

    void refusedDownload_data() {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("message");

        const QByteArray good = m_archive;
        QByteArray flipped = good;
        flipped[flipped.size() / 3] = char(flipped[flipped.size() / 3] ^ 0x01);
        const QString goodSignature = m_keys.signRelease("1.2", good);
        const QString signedByOther = TestKeyPair().signRelease("1.2", good);
        const QByteArray signature = m_keys.sign(good);
        const QString failedCheck =
            "The downloaded update failed its signature check, so it was deleted.";
        const QString wrongSize = "The downloaded update does not have the size the update "
                                  "information gives, so it was deleted.";
        const QString unsigned_ = "Orvanta 1.2 cannot be verified (its signature or size is "
                                  "missing), so it was not downloaded.";

        QTest::newRow("one flipped byte")
            << flipped << qint64(good.size()) << goodSignature << failedCheck;
        QTest::newRow("signed with another key")
            << good << qint64(good.size()) << signedByOther << failedCheck;
        QTest::newRow("signature of other content")
            << good << qint64(good.size()) << QString::fromLatin1(m_keys.sign("other").toBase64())
            << failedCheck;
        QTest::newRow("archive signed for 1.1, offered as 1.2")
            << good << qint64(good.size()) << m_keys.signRelease("1.1", good) << failedCheck;
        QTest::newRow("signed for the same version written otherwise")
            << good << qint64(good.size()) << m_keys.signRelease("1.2.0", good) << failedCheck;
        QTest::newRow("archive signed without its version")
            << good << qint64(good.size()) << m_keys.signBase64(good) << failedCheck;
        QTest::newRow("signature not base64")
            << good << qint64(good.size()) << "!!!!" + goodSignature.mid(4) << unsigned_;
        QTest::newRow("63-byte signature")
            << good << qint64(good.size()) << QString::fromLatin1(signature.left(63).toBase64())
            << unsigned_;
        QTest::newRow("65-byte signature")
            << good << qint64(good.size()) << QString::fromLatin1((signature + 'x').toBase64())
            << unsigned_;
        QTest::newRow("no signature") << good << qint64(good.size()) << QString() << unsigned_;
        QTest::newRow("empty signature") << good << qint64(good.size()) << "" << unsigned_;
        QTest::newRow("shorter than announced")
            << good << qint64(good.size() + 1) << goodSignature << wrongSize;
        QTest::newRow("longer than announced")
            << good << qint64(good.size() - 1) << goodSignature << wrongSize;
        QTest::newRow("much longer than announced")
            << good + good << qint64(good.size()) << goodSignature << wrongSize;
        QTest::newRow("no length") << good << qint64(-1) << goodSignature << unsigned_;
    }

    void refusedDownload() {
        QFETCH(QByteArray, served);
        QFETCH(qint64, length);
        QFETCH(QString, signature);
        QFETCH(QString, message);
        Item item = signedItem();
        item.length = length;
        item.signature = signature;
        m_server->serve("/feed.xml", feed({item}));
        m_server->serve("/orvanta-1.2.tar.gz", served);
        UpdateChecker checker(settings());
        const UpdateRelease release = find(checker);
        QCOMPARE(release.version, "1.2");

        QSignalSpy verified(&checker, &UpdateChecker::downloadVerified);
        QSignalSpy failed(&checker, &UpdateChecker::downloadFailed);
        checker.download(release);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, patience);
        QCOMPARE(onlyMessage(failed), message);
        QCOMPARE(verified.size(), 0);
        QCOMPARE(entries(checker.settings().downloadFolder), QStringList());
        QVERIFY(!checker.isDownloading());
    }

    void interruptedDownload_data() {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("message");
        using B = TestHttpServer::Behaviour;
        QTest::newRow("server closes halfway")
            << int(B::CloseHalfway)
            << "The update server closed the connection before everything arrived.";
        QTest::newRow("server stops halfway")
            << int(B::HangHalfway) << "The update server did not answer in time.";
        QTest::newRow("server never answers")
            << int(B::NeverAnswer) << "The update server did not answer in time.";
        QTest::newRow("archive missing")
            << int(B::Answer) << "The update server answered with an error (HTTP 404).";
    }

    void interruptedDownload() {
        QFETCH(int, behaviour);
        QFETCH(QString, message);
        const int status = message.contains("404") ? 404 : 200;
        m_server->route("/orvanta-1.2.tar.gz",
                        {TestHttpServer::Behaviour(behaviour), m_archive, status});
        m_server->serve("/feed.xml", feed({signedItem()}));
        UpdateChecker checker(settings());
        const UpdateRelease release = find(checker);
        QSignalSpy failed(&checker, &UpdateChecker::downloadFailed);
        checker.download(release);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, patience);
        QCOMPARE(onlyMessage(failed), message);
        QCOMPARE(entries(checker.settings().downloadFolder), QStringList());
    }

    void trickledTransfer_data() {
        QTest::addColumn<bool>("archive");
        QTest::newRow("feed") << false;
        QTest::newRow("archive") << true;
    }

    // A byte now and then keeps a transfer from stalling; its time limit still ends it.
    void trickledTransfer() {
        QFETCH(bool, archive);
        const QByteArray document = feed({signedItem()});
        m_server->serve("/feed.xml", document);
        m_server->serve("/orvanta-1.2.tar.gz", m_archive);
        m_server->route(archive ? "/orvanta-1.2.tar.gz" : "/feed.xml",
                        {TestHttpServer::Behaviour::Trickle, archive ? m_archive : document});
        UpdateChecker::Settings slow = settings();
        slow.timeout = 20 * TestHttpServer::trickleInterval;
        slow.feedTimeLimit = slow.downloadTimeLimit = 3s;
        UpdateChecker checker(slow);
        QSignalSpy checkFailed(&checker, &UpdateChecker::checkFailed);
        QSignalSpy downloadFailed(&checker, &UpdateChecker::downloadFailed);
        if (archive)
            checker.download(find(checker));
        else
            checker.check();
        QTRY_COMPARE_WITH_TIMEOUT(checkFailed.size() + downloadFailed.size(), 1, patience);
        QCOMPARE(onlyMessage(archive ? downloadFailed : checkFailed),
                 "The update server took too long to send everything.");
        QVERIFY(!checker.isChecking() && !checker.isDownloading());
        QCOMPARE(entries(checker.settings().downloadFolder), QStringList());
    }

    void insecureArchiveAddress() {
        UpdateChecker checker(settings());
        QSignalSpy failed(&checker, &UpdateChecker::downloadFailed);
        Item item = signedItem();
        checker.download({item.version,
                          {},
                          {},
                          {},
                          QUrl("http://example.org/orvanta-1.2.tar.gz"),
                          item.length,
                          {},
                          item.os,
                          item.signature});
        QCOMPARE(onlyMessage(failed), "The update's download address is not a secure (https) "
                                      "address, so nothing was downloaded.");
        QVERIFY(!QFileInfo::exists(checker.settings().downloadFolder) ||
                entries(checker.settings().downloadFolder).isEmpty());
    }

    void cancelledDownload() {
        m_server->route("/orvanta-1.2.tar.gz", {TestHttpServer::Behaviour::HangHalfway, m_archive});
        m_server->serve("/feed.xml", feed({signedItem()}));
        UpdateChecker::Settings patient = settings();
        patient.timeout = 60s;
        UpdateChecker checker(patient);
        const UpdateRelease release = find(checker);
        QSignalSpy failed(&checker, &UpdateChecker::downloadFailed);
        QSignalSpy verified(&checker, &UpdateChecker::downloadVerified);
        checker.download(release);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->sent("/orvanta-1.2.tar.gz"), m_archive.size() / 2,
                                  patience);
        QVERIFY(checker.isDownloading());
        checker.cancelDownload();
        QVERIFY(!checker.isDownloading());
        QCOMPARE(entries(checker.settings().downloadFolder), QStringList());
        QCoreApplication::processEvents(); // nothing may arrive late after a cancel
        QCOMPARE(failed.size() + verified.size(), 0);
    }

    void updater_data() {
        QTest::addColumn<bool>("playerAsked");
        QTest::addColumn<QString>("feedVersion");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("background, up to date") << false << "1.0" << 200 << QStringList();
        QTest::newRow("background, failure") << false << "1.0" << 500 << QStringList();
        QTest::newRow("background, newer") << false << "1.2" << 200 << QStringList{"offer 1.2"};
        QTest::newRow("asked, up to date") << true << "1.0" << 200 << QStringList{"up to date 1.0"};
        QTest::newRow("asked, failure") << true << "1.0" << 500 << QStringList{"check failed"};
        QTest::newRow("asked, newer") << true << "1.2" << 200 << QStringList{"offer 1.2"};
    }

    void updater() {
        QFETCH(bool, playerAsked);
        QFETCH(QString, feedVersion);
        QFETCH(int, status);
        QFETCH(QStringList, expected);
        m_server->route("/feed.xml",
                        {TestHttpServer::Behaviour::Answer, feed({{feedVersion}}), status});
        auto presenter = std::make_unique<RecordingPresenter>();
        RecordingPresenter& seen = *presenter;
        FeedUpdater updater(settings(), std::move(presenter));
        QSignalSpy ended(&updater.checker(), &UpdateChecker::checkFailed);
        QSignalSpy upToDate(&updater.checker(), &UpdateChecker::upToDate);
        QSignalSpy found(&updater.checker(), &UpdateChecker::updateFound);
        playerAsked ? updater.checkForUpdates() : updater.checkInBackground();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size() + upToDate.size() + found.size(), 1, patience);
        QCOMPARE(seen.events, expected);
    }

    void playerAsksDuringBackgroundCheck() {
        m_server->serve("/feed.xml", feed({{"1.0"}}));
        auto presenter = std::make_unique<RecordingPresenter>();
        RecordingPresenter& seen = *presenter;
        FeedUpdater updater(settings(), std::move(presenter));
        updater.checkInBackground();
        updater.checkForUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(seen.events, QStringList{"up to date 1.0"}, patience);
        QCOMPARE(m_server->requests("/feed.xml"), 1);
    }

    void updaterDownloads_data() {
        QTest::addColumn<bool>("tampered");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("verified") << false
                                  << QStringList{"offer 1.2", "downloading", "downloaded 1.2"};
        QTest::newRow("tampered") << true
                                  << QStringList{"offer 1.2", "downloading", "download failed"};
    }

    void updaterDownloads() {
        QFETCH(bool, tampered);
        QFETCH(QStringList, expected);
        QByteArray served = m_archive;
        if (tampered) served[7] = char(served[7] ^ 0x80);
        m_server->serve("/feed.xml", feed({signedItem()}));
        m_server->serve("/orvanta-1.2.tar.gz", served);
        auto presenter = std::make_unique<RecordingPresenter>();
        RecordingPresenter& seen = *presenter;
        FeedUpdater updater(settings(), std::move(presenter));
        updater.checkForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(seen.download, patience);
        seen.download();
        QTRY_COMPARE_WITH_TIMEOUT(seen.events.size(), 3, patience);
        QCOMPARE(seen.events, expected);
        const QStringList left = entries(updater.checker().settings().downloadFolder);
        QCOMPARE(left, tampered ? QStringList() : QStringList{"orvanta-1.2.tar.gz"});
        if (!tampered) QCOMPARE(TestEnvironment::readFile(seen.downloadedPath), m_archive);
    }

    void controllerFromInformation_data() {
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("complains");
        const QByteArray key(32, '\x11');
        QTest::newRow("no key") << QVariant() << false << false;
        QTest::newRow("32-byte key")
            << QVariant(QString::fromLatin1(key.toBase64())) << true << false;
        QTest::newRow("31-byte key")
            << QVariant(QString::fromLatin1(key.left(31).toBase64())) << false << true;
        QTest::newRow("33-byte key")
            << QVariant(QString::fromLatin1((key + 'x').toBase64())) << false << true;
        QTest::newRow("not base64")
            << QVariant(QStringLiteral("not a key at all!")) << false << true;
        QTest::newRow("empty") << QVariant(QString()) << false << true;
    }

    void controllerFromInformation() {
        QFETCH(QVariant, key);
        QFETCH(bool, exists);
        QFETCH(bool, complains);
        const QByteArray said = standardErrorOf([&] {
            const auto controller =
                UpdateController::create(key, QVariant(QStringLiteral("https://example.org/feed")));
            QCOMPARE(controller != nullptr, exists);
        });
        QCOMPARE(said.count('\n'), complains ? 1 : 0);
        if (complains) QVERIFY(said.contains("OrvUpdatePublicKey"));
    }

  private:
    template <typename Action> QByteArray standardErrorOf(Action action) {
        QTemporaryFile capture;
        if (!capture.open()) return "capture failed\n";
        std::fflush(stderr);
        const int saved = dup(STDERR_FILENO);
        dup2(capture.handle(), STDERR_FILENO);
        action();
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        capture.seek(0);
        return capture.readAll();
    }
};

QTEST_MAIN(UpdateCheckerTest)
#include "tst_updatechecker.moc"
