// The updater's pure rules: versions, the feed's format, addresses, file names and keys.
#include "TestEnvironment.h"
#include "TestKeyPair.h"

#include "updates/UpdateAddress.h"
#include "updates/UpdateFeed.h"
#include "updates/UpdateSignature.h"
#include "updates/UpdateVersion.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class UpdateFeedTest : public QObject {
    Q_OBJECT

  private slots:
    void versionComparison_data() {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("expected"); // -1, 0, 1; 2 for unordered

        QTest::newRow("equal") << "1.2"
                               << "1.2" << 0;
        QTest::newRow("missing parts are zero") << "1.0"
                                                << "1" << 0;
        QTest::newRow("missing parts are zero, longer") << "1.2.0.0"
                                                        << "1.2" << 0;
        QTest::newRow("leading zeros") << "1.02"
                                       << "1.2" << 0;
        QTest::newRow("numeric, not textual") << "1.10"
                                              << "1.9" << 1;
        QTest::newRow("numeric, not textual, reversed") << "1.9"
                                                        << "1.10" << -1;
        QTest::newRow("major wins") << "2.0"
                                    << "1.99.99" << 1;
        QTest::newRow("extra part") << "1.2.1"
                                    << "1.2" << 1;
        QTest::newRow("zero against missing") << "1.2"
                                              << "1.2.0.1" << -1;
        QTest::newRow("larger than any machine number") << "1.123456789012345678901234567890"
                                                        << "1.99" << 1;
        QTest::newRow("long numbers equal") << "99999999999999999999999"
                                            << "99999999999999999999999" << 0;
        QTest::newRow("letters") << "1.2b"
                                 << "1.2" << 2;
        QTest::newRow("empty part") << "1..2"
                                    << "1.2" << 2;
        QTest::newRow("trailing dot") << "1.2."
                                      << "1.2" << 2;
        QTest::newRow("empty") << ""
                               << "1" << 2;
        QTest::newRow("sign") << "-1"
                              << "1" << 2;
        QTest::newRow("space") << "1. 2"
                               << "1.2" << 2;
        QTest::newRow("other digits") << "١.٢"
                                      << "1.2" << 2;
    }

    void versionComparison() {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, expected);
        const std::partial_ordering order = UpdateVersion::compare(left, right);
        const int seen = order < 0 ? -1 : order > 0 ? 1 : order == 0 ? 0 : 2;
        QCOMPARE(seen, expected);
    }

    void parsesEveryField() {
        const auto releases = UpdateFeed::parse(
            "<?xml version=\"1.0\"?>\n"
            "<rss version=\"2.0\" xmlns:orv=\"https://orvanta.invalid/xmlns/update\" "
            "xmlns:x=\"urn:other\">\n"
            "  <channel>\n"
            "    <title>Orvanta</title>\n"
            "    <item>\n"
            "      <title>Orvanta 1.2</title>\n"
            "      <x:version>9.9</x:version>\n"
            "      <orv:version> 1.2.0 </orv:version>\n"
            "      <orv:shortVersionString>1.2</orv:shortVersionString>\n"
            "      <orv:minimumSystemVersion>12</orv:minimumSystemVersion>\n"
            "      <orv:releaseNotesLink>https://example.org/notes/1.2</orv:releaseNotesLink>\n"
            "      <orv:unknown>ignored</orv:unknown>\n"
            "      <enclosure url=\"https://example.org/orvanta-1.2.tar.gz\" length=\"123456\" "
            "type=\"application/gzip\"\n"
            "                 orv:os=\"linux\" orv:edSignature=\"c2lnbmF0dXJl\"/>\n"
            "    </item>\n"
            "    <item><orv:version>1.3</orv:version></item>\n"
            "  </channel>\n"
            "</rss>");
        QVERIFY(releases);
        QCOMPARE(releases->size(), 2);
        const UpdateRelease& release = releases->first();
        QCOMPARE(release.version, "1.2.0");
        QCOMPARE(release.displayVersion, "1.2");
        QCOMPARE(release.minimumSystemVersion, "12");
        QCOMPARE(release.releaseNotes, QUrl("https://example.org/notes/1.2"));
        QCOMPARE(release.url, QUrl("https://example.org/orvanta-1.2.tar.gz"));
        QCOMPARE(release.length, 123456);
        QCOMPARE(release.type, "application/gzip");
        QCOMPARE(release.operatingSystem, "linux");
        QCOMPARE(release.signature, "c2lnbmF0dXJl");
        QCOMPARE(releases->last().length, -1);
        QCOMPARE(releases->last().shownVersion(), "1.3");
    }

    void attributesOfAnotherNamespaceDoNotCount() {
        const auto releases =
            UpdateFeed::parse("<rss version=\"2.0\" xmlns:x=\"urn:other\"><channel><item>\n"
                              "            <version>2.0</version>\n"
                              "            <enclosure url=\"https://example.org/a\" length=\"1\" "
                              "x:os=\"linux\" os=\"linux\" x:edSignature=\"AAAA\"/>\n"
                              "            </item></channel></rss>");
        QVERIFY(releases);
        QCOMPARE(releases->size(), 1);
        QVERIFY(releases->first().version.isEmpty());
        QVERIFY(releases->first().operatingSystem.isEmpty());
        QVERIFY(releases->first().signature.isEmpty());
    }

    void unreadableFeeds_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not rss") << QByteArray("<feed><entry/></feed>");
        QTest::newRow("cut off") << QByteArray("<rss version=\"2.0\"><channel><item>");
        QTest::newRow("mismatched") << QByteArray("<rss><channel></item></channel></rss>");
        QTest::newRow("trailing garbage") << QByteArray("<rss><channel/></rss><rss/>");
        QTest::newRow("json") << QByteArray("{\"version\": \"2.0\"}");
        QTest::newRow("undeclared prefix") << QByteArray(
            "<rss><channel><item><orv:version>2</orv:version></item></channel></rss>");
    }

    void unreadableFeeds() {
        QFETCH(QByteArray, document);
        QVERIFY(!UpdateFeed::parse(document));
    }

    void newest_data() {
        QTest::addColumn<QStringList>("items"); // "version os minimumSystem"
        QTest::addColumn<QString>("systemVersion");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("one") << QStringList{"1.2 linux"} << "12"
                             << "1.2";
        QTest::newRow("newest wins in any order")
            << QStringList{"1.9 linux", "1.10 linux", "1.2 linux"} << "12"
            << "1.10";
        QTest::newRow("other system ignored") << QStringList{"3.0 macos", "1.1 linux"} << "12"
                                              << "1.1";
        QTest::newRow("only other systems") << QStringList{"3.0 macos", "3.1 windows"} << "12"
                                            << "";
        QTest::newRow("system missing") << QStringList{"3.0 ", "1.0 linux"} << "12"
                                        << "1.0";
        QTest::newRow("unusable version ignored")
            << QStringList{"3.0rc1 linux", "1.0 linux"} << "12"
            << "1.0";
        QTest::newRow("minimum system met") << QStringList{"2.0 linux 12"} << "12"
                                            << "2.0";
        QTest::newRow("minimum system not met")
            << QStringList{"2.0 linux 13", "1.5 linux 11"} << "12.4"
            << "1.5";
        QTest::newRow("system version unknown") << QStringList{"2.0 linux 13"} << "unknown"
                                                << "2.0";
        QTest::newRow("nothing") << QStringList{} << "12"
                                 << "";
    }

    void newest() {
        QFETCH(QStringList, items);
        QFETCH(QString, systemVersion);
        QFETCH(QString, expected);
        QList<UpdateRelease> releases;
        for (const QString& item : items) {
            const QStringList fields = item.split(' ');
            UpdateRelease release;
            release.version = fields.value(0);
            release.operatingSystem = fields.value(1);
            release.minimumSystemVersion = fields.value(2);
            releases.append(release);
        }
        const auto newest = UpdateFeed::newest(releases, QStringLiteral("linux"), systemVersion);
        QCOMPARE(newest ? newest->version : QString(), expected);
    }

    void allowedAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://example.org/feed.xml" << true;
        QTest::newRow("https, upper case") << "HTTPS://example.org/feed.xml" << true;
        QTest::newRow("http") << "http://example.org/feed.xml" << false;
        QTest::newRow("http, loopback") << "http://127.0.0.1:8080/feed.xml" << true;
        QTest::newRow("http, loopback range") << "http://127.45.0.9/feed.xml" << true;
        QTest::newRow("http, localhost") << "http://localhost:8080/feed.xml" << true;
        QTest::newRow("http, ipv6 loopback") << "http://[::1]:8080/feed.xml" << true;
        QTest::newRow("http, private network") << "http://192.168.0.1/feed.xml" << false;
        QTest::newRow("http, localhost lookalike")
            << "http://localhost.example.org/feed.xml" << false;
        QTest::newRow("http, loopback lookalike")
            << "http://127.0.0.1.example.org/feed.xml" << false;
        QTest::newRow("http, all addresses") << "http://0.0.0.0/feed.xml" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("ftp") << "ftp://example.org/feed.xml" << false;
        QTest::newRow("https without host") << "https:///feed.xml" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("relative") << "/feed.xml" << false;
    }

    void allowedAddresses() {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(UpdateAddress::isAllowed(QUrl(address)), allowed);
    }

    void fileNames_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "https://example.org/files/orvanta-1.2.tar.gz"
                               << "orvanta-1.2.tar.gz";
        QTest::newRow("query ignored") << "https://example.org/get/orvanta.zip?token=a/b"
                                       << "orvanta.zip";
        QTest::newRow("encoded separators") << "https://example.org/a/..%2F..%2Fevil.sh"
                                            << "evil.sh";
        QTest::newRow("dot dot") << "https://example.org/a/.."
                                 << "update";
        QTest::newRow("hidden") << "https://example.org/.profile"
                                << "profile";
        QTest::newRow("backslashes") << "https://example.org/x%5C..%5Cy.zip"
                                     << "x..y.zip";
        QTest::newRow("spaces and quotes") << "https://example.org/Orvanta%20%221.2%22.zip"
                                           << "Orvanta1.2.zip";
        QTest::newRow("no name") << "https://example.org/"
                                 << "update";
        QTest::newRow("only unsafe") << "https://example.org/%E2%80%A6"
                                     << "update";
        QTest::newRow("newline") << "https://example.org/a%0Ab.zip"
                                 << "ab.zip";
    }

    void fileNames() {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(UpdateAddress::fileName(QUrl(address), QStringLiteral("update")), expected);
    }

    void freePaths() {
        QTemporaryDir folder;
        const QString base = folder.path();
        QCOMPARE(UpdateAddress::freePath(base, "orvanta-1.2.tar.gz"), base + "/orvanta-1.2.tar.gz");
        TestEnvironment::writeFile(base + "/orvanta-1.2.tar.gz", "x");
        TestEnvironment::writeFile(base + "/orvanta-1.2 (2).tar.gz", "x");
        QCOMPARE(UpdateAddress::freePath(base, "orvanta-1.2.tar.gz"),
                 base + "/orvanta-1.2 (3).tar.gz");
        TestEnvironment::writeFile(base + "/notes", "x");
        QCOMPARE(UpdateAddress::freePath(base, "notes"), base + "/notes (2)");
        QVERIFY(QFile::link(base + "/nowhere", base + "/dangling.zip"));
        QCOMPARE(UpdateAddress::freePath(base, "dangling.zip"), base + "/dangling (2).zip");
    }

    void keysAndSignatures_data() {
        QTest::addColumn<QString>("base64");
        QTest::addColumn<int>("keySize");       // decoded size as a key, 0 when refused
        QTest::addColumn<int>("signatureSize"); // decoded size as a signature, 0 when refused
        const QByteArray bytes(65, '\x5a');
        auto encoded = [&](int size) { return QString::fromLatin1(bytes.left(size).toBase64()); };
        QTest::newRow("32 bytes") << encoded(32) << 32 << 0;
        QTest::newRow("32 bytes, surrounding space") << " " + encoded(32) + "\n" << 32 << 0;
        QTest::newRow("31 bytes") << encoded(31) << 0 << 0;
        QTest::newRow("33 bytes") << encoded(33) << 0 << 0;
        QTest::newRow("64 bytes") << encoded(64) << 0 << 64;
        QTest::newRow("63 bytes") << encoded(63) << 0 << 0;
        QTest::newRow("65 bytes") << encoded(65) << 0 << 0;
        QTest::newRow("invalid characters") << "*" + encoded(32).mid(1) << 0 << 0;
        QTest::newRow("url alphabet")
            << encoded(32).replace('+', '-').replace('/', '_') + "-_" << 0 << 0;
        QTest::newRow("empty") << "" << 0 << 0;
    }

    void keysAndSignatures() {
        QFETCH(QString, base64);
        QFETCH(int, keySize);
        QFETCH(int, signatureSize);
        QCOMPARE(UpdateSignature::decodePublicKey(base64).size(), keySize);
        QCOMPARE(UpdateSignature::decodeSignature(base64).size(), signatureSize);
    }

    void releaseMessage() {
        const QByteArray digest = QCryptographicHash::hash("Orvanta", QCryptographicHash::Sha256);
        QCOMPARE(UpdateSignature::releaseMessage("1.2.0", 7, digest),
                 "Orvanta update\nversion 1.2.0\nlength 7\nsha256 "
                 "36316fa22d81f236d219883f8f50121940b6ea2cef60071184e10a79c98d091e\n");
    }

    void verifiesReleases_data() {
        QTest::addColumn<QByteArray>("signedArchive");
        QTest::addColumn<QString>("signedVersion");
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("verified");
        const QByteArray large(1 << 20, 'o');
        QTest::newRow("empty") << QByteArray() << "1.2" << QByteArray() << "1.2" << true;
        QTest::newRow("small") << QByteArray("Orvanta") << "1.2" << QByteArray("Orvanta") << "1.2"
                               << true;
        QTest::newRow("large") << large << "1.2" << large << "1.2" << true;
        QTest::newRow("one byte more") << large << "1.2" << large + '\0' << "1.2" << false;
        QTest::newRow("one byte changed")
            << large << "1.2" << QByteArray(large).replace(7, 1, "p") << "1.2" << false;
        QTest::newRow("signed for an older version") << large << "1.1" << large << "1.2" << false;
        QTest::newRow("signed for a newer version") << large << "1.3" << large << "1.2" << false;
        QTest::newRow("version written otherwise") << large << "1.2.0" << large << "1.2" << false;
        QTest::newRow("not a version") << large << "1.2 beta" << large << "1.2 beta" << false;
    }

    void verifiesReleases() {
        QFETCH(QByteArray, signedArchive);
        QFETCH(QString, signedVersion);
        QFETCH(QByteArray, archive);
        QFETCH(QString, version);
        QFETCH(bool, verified);
        const QByteArray signature =
            UpdateSignature::decodeSignature(m_keys.signRelease(signedVersion, signedArchive));
        QTemporaryDir folder;
        const QString path = folder.filePath("archive");
        TestEnvironment::writeFile(path, archive);
        QCOMPARE(UpdateSignature::verifyRelease(path, version, signature, m_keys.publicKey()),
                 verified);
        QVERIFY(!UpdateSignature::verifyRelease(folder.filePath("missing"), version, signature,
                                                m_keys.publicKey()));
    }

  private:
    TestKeyPair m_keys;
};

QTEST_MAIN(UpdateFeedTest)
#include "tst_updatefeed.moc"
