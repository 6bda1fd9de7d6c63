/*
 * Checks which install command ToolsAdvice::sentenceFor() names for a given os-release file. Each
 * data row pairs the file's text with the full sentence expected. The test writes the text to a
 * file in a temporary folder, passes its path on and compares the answer; one row uses a path that
 * does not exist.
 */
#include "platform/ToolsAdvice.h"

#include <QTemporaryDir>
#include <QTest>

// The sentence that names the player's install command, chosen from os-release files.
class TestToolsAdvice : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    static QString command(const char* command) {
        return QString("Install them with your package manager, for example “%1” in a terminal.")
            .arg(command);
    }

  private slots:
    void namesTheDistributionsCommand_data() {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("sentence");
        const QString apt = command("sudo apt install build-essential");
        const QString dnf = command("sudo dnf install gcc");
        const QString pacman = command("sudo pacman -S --needed base-devel");
        const QString zypper = command("sudo zypper install gcc");
        // Expected whenever neither ID nor ID_LIKE gives a known name, and also for an empty or
        // missing file.
        const QString general = "Install a C compiler and its basic build tools with your "
                                "distribution's package manager.";

        QTest::newRow("Debian") << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                              "NAME=\"Debian GNU/Linux\"\nID=debian\n")
                                << apt;
        QTest::newRow("Ubuntu") << QByteArray("NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n")
                                << apt;
        QTest::newRow("Linux Mint, like Ubuntu")
            << QByteArray("NAME=\"Linux Mint\"\nID=linuxmint\nID_LIKE=\"ubuntu debian\"\n") << apt;
        QTest::newRow("Fedora") << QByteArray("NAME=\"Fedora Linux\"\nID=fedora\n") << dnf;
        QTest::newRow("Rocky, like Fedora")
            << QByteArray("ID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n") << dnf;
        QTest::newRow("Arch") << QByteArray("NAME=\"Arch Linux\"\nID=arch\n") << pacman;
        QTest::newRow("Manjaro, like Arch")
            << QByteArray("NAME=\"Manjaro Linux\"\nID=manjaro\nID_LIKE=arch\n") << pacman;
        QTest::newRow("openSUSE Tumbleweed")
            << QByteArray("NAME=\"openSUSE Tumbleweed\"\nID=\"opensuse-tumbleweed\"\n"
                          "ID_LIKE=\"opensuse suse\"\n")
            << zypper;
        QTest::newRow("openSUSE Leap, single quotes")
            << QByteArray("ID='opensuse-leap'\nID_LIKE='suse opensuse'\n") << zypper;
        // ID decides before ID_LIKE is looked at: fedora gives dnf although debian alone would
        // give apt.
        QTest::newRow("the distribution's own name goes first")
            << QByteArray("ID=fedora\nID_LIKE=debian\n") << dnf;
        // Reading the commented line as a setting would give Arch's pacman; the indented ID with
        // trailing spaces has to count and gives apt.
        QTest::newRow("comments, blanks and spaces around lines")
            << QByteArray("# ID=arch\n\n   ID=ubuntu  \n") << apt;
        QTest::newRow("unknown distribution")
            << QByteArray("NAME=\"Gentoo\"\nID=gentoo\n") << general;
        QTest::newRow("unknown, like an unknown one")
            << QByteArray("ID=nixos\nID_LIKE=\"something else\"\n") << general;
        // Names have to match whole: "archer" must not count as arch, nor "debianish" as debian.
        QTest::newRow("a prefix is not a name")
            << QByteArray("ID=archer\nID_LIKE=debianish\n") << general;
        QTest::newRow("empty file") << QByteArray() << general;
        QTest::newRow("no such file") << QByteArray("(missing)") << general;
    }

    void namesTheDistributionsCommand() {
        QFETCH(QByteArray, osRelease);
        // The row's name serves as the file name, so names must be unique and must not contain a
        // slash.
        QString path = m_folder.filePath(QTest::currentDataTag());
        if (osRelease == "(missing)") {
            // The parent folder is never created, so this path cannot exist.
            path = m_folder.filePath("missing/os-release");
        } else {
            // The file object lives only in this block: its end flushes and closes the file before
            // sentenceFor() reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(osRelease);
        }
        QTEST(ToolsAdvice::sentenceFor(path), "sentence");
    }
};

QTEST_GUILESS_MAIN(TestToolsAdvice)
#include "tst_toolsadvice.moc"
