#include "TestEnvironment.h"
#include "process/NativePath.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString units(std::initializer_list<char16_t> codeUnits) {
    QString text;
    for (char16_t unit : codeUnits)
        text.append(QChar(unit));
    return text;
}

} // namespace

class TestNativePath : public QObject {
    Q_OBJECT

    TestEnvironment m_env;

  private slots:
    // Each byte outside a valid sequence stands alone as U+DC00 + byte; valid ones decode as
    // usual, even when they sit next to invalid bytes.
    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");

        QTest::newRow("ASCII") << QByteArray("/tmp/a b") << QStringLiteral("/tmp/a b");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("valid multi-byte")
            << QByteArray("caf\xc3\xa9 \xe2\x82\xac") << QStringLiteral("café €");
        QTest::newRow("replacement character is text, not an escape")
            << QByteArray("\xef\xbf\xbd") << units({0xFFFD});
        QTest::newRow("largest code point")
            << QByteArray("\xf4\x8f\xbf\xbf") << units({0xDBFF, 0xDFFF});
        QTest::newRow("last code point before the surrogates")
            << QByteArray("\xed\x9f\xbf") << units({0xD7FF});
        QTest::newRow("4-byte character followed by an invalid byte")
            << QByteArray("\xf0\x9f\x92\xa9\xe9") << units({0xD83D, 0xDCA9, 0xDCE9});
        QTest::newRow("lone 0xFF") << QByteArray("\xff") << units({0xDCFF});
        QTest::newRow("lone 0xE9 after ASCII")
            << QByteArray("/tmp/caf\xe9") << QStringLiteral("/tmp/caf") + units({0xDCE9});
        QTest::newRow("continuation byte without a lead") << QByteArray("\x80") << units({0xDC80});
        QTest::newRow("truncated sequence at the end")
            << QByteArray("a\xe2\x82") << units({'a', 0xDCE2, 0xDC82});
        QTest::newRow("truncated sequence before ASCII") << QByteArray("\xe2\x82"
                                                                       "A")
                                                         << units({0xDCE2, 0xDC82, 'A'});
        QTest::newRow("overlong slash (C0 AF)")
            << QByteArray("\xc0\xaf") << units({0xDCC0, 0xDCAF});
        QTest::newRow("overlong three bytes (E0 80 AF)")
            << QByteArray("\xe0\x80\xaf") << units({0xDCE0, 0xDC80, 0xDCAF});
        QTest::newRow("overlong four bytes (F0 8F BF BF)")
            << QByteArray("\xf0\x8f\xbf\xbf") << units({0xDCF0, 0xDC8F, 0xDCBF, 0xDCBF});
        QTest::newRow("encoded surrogate (ED A0 80)")
            << QByteArray("\xed\xa0\x80") << units({0xDCED, 0xDCA0, 0xDC80});
        QTest::newRow("above U+10FFFF (F4 90 80 80)")
            << QByteArray("\xf4\x90\x80\x80") << units({0xDCF4, 0xDC90, 0xDC80, 0xDC80});
        QTest::newRow("F5 lead") << QByteArray("\xf5\x80\x80\x80")
                                 << units({0xDCF5, 0xDC80, 0xDC80, 0xDC80});
    }

    void decode() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(NativePath::decode(bytes), text);
        QCOMPARE(NativePath::encode(text), bytes);
    }

    // Text that decode never produces: surrogates that are not escapes are written as
    // QString::toUtf8 writes them, and a low surrogate after a high one is half of a pair.
    void encodeOtherText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        const QByteArray loneHigh = QString(QChar(0xD83D)).toUtf8();
        const QByteArray loneLow = QString(QChar(0xDC7F)).toUtf8();
        QTest::newRow("pair whose low half looks like an escape")
            << units({0xD800, 0xDC80}) << QByteArray("\xf0\x90\x82\x80");
        QTest::newRow("lone high surrogate before an escape")
            << units({0xD83D, 'a', 0xDCE9}) << loneHigh + "a\xe9";
        QTest::newRow("two high surrogates, the second paired")
            << units({0xD83D, 0xD83D, 0xDCA9}) << loneHigh + "\xf0\x9f\x92\xa9";
        QTest::newRow("lone low surrogate below the escapes")
            << units({'x', 0xDC7F}) << "x" + loneLow;
    }

    void encodeOtherText() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(NativePath::encode(text), bytes);
    }

    // Surrogates survive path cleaning and the round trip through a file URL.
    void absolute_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("absolute path ignores the folder")
            << QByteArray("/a\xff/./b") << QByteArray("/elsewhere") << QByteArray("/a\xff/b");
        QTest::newRow("relative path joins the folder")
            << QByteArray("../disc \xe9.iso") << QByteArray("/home/\xfe/in")
            << QByteArray("/home/\xfe/disc \xe9.iso");
        QTest::newRow("a colon starts a relative name")
            << QByteArray(":x/y") << QByteArray("/in") << QByteArray("/in/:x/y");
        QTest::newRow("unknown folder keeps the path relative")
            << QByteArray("in\xe9//x") << QByteArray() << QByteArray("in\xe9/x");
    }

    void absolute() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, expected);
        const QString result =
            NativePath::absolute(NativePath::decode(path), NativePath::decode(folder));
        QCOMPARE(NativePath::encode(result), expected);
        QCOMPARE(NativePath::encode(QUrl::fromLocalFile(result).toLocalFile()), expected);
    }

    // ".." after a symbolic link leads to the parent of its target; names keep their bytes.
    void absoluteThroughALink() {
        const QByteArray root = QFile::encodeName(QFileInfo(m_env.root()).canonicalFilePath());
        const QByteArray target = root + "/a\xff", link = root + "/l\xe9";
        QCOMPARE(::mkdir(target.constData(), 0700), 0);
        QCOMPARE(::mkdir((target + "/b").constData(), 0700), 0);
        QCOMPARE(::symlink("a\xff/b", link.constData()), 0);
        const QString result =
            NativePath::absolute(NativePath::decode("l\xe9/../x\xfe"), NativePath::decode(root));
        ::unlink(link.constData()); // names QTemporaryDir's removal cannot address
        ::rmdir((target + "/b").constData());
        ::rmdir(target.constData());
        QCOMPARE(NativePath::encode(result), target + "/x\xfe");
    }

    void currentFolderKeepsItsBytes() {
        const QByteArray folder = QFile::encodeName(m_env.root()) + "/caf\xe9 \xff";
        const std::unique_ptr<char, decltype(&std::free)> previous(::getcwd(nullptr, 0),
                                                                   &std::free);
        QVERIFY(previous);
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
        QCOMPARE(::chdir(folder.constData()), 0);
        const QString current = NativePath::currentFolder();
        QCOMPARE(::chdir(previous.get()), 0);
        ::rmdir(folder.constData()); // a name QTemporaryDir's removal cannot address
        QCOMPARE(NativePath::encode(current), folder);
    }

    void environmentKeepsItsBytes() {
        const QByteArray value = "/tmp/caf\xe9 \xf0\x9f\x92\xa9\xff";
        qputenv("ORV_NATIVE_PATH_TEST", value);
        const QProcessEnvironment environment = NativePath::systemEnvironment();
        qunsetenv("ORV_NATIVE_PATH_TEST");
        QCOMPARE(NativePath::encode(environment.value(QStringLiteral("ORV_NATIVE_PATH_TEST"))),
                 value);
        QCOMPARE(environment.value(QStringLiteral("HOME")), qEnvironmentVariable("HOME"));
    }
};

QTEST_GUILESS_MAIN(TestNativePath)
#include "tst_nativepath.moc"
