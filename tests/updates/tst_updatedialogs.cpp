// The updater's dialogs, shown offscreen: what they say and what their buttons do.
#include "TestEnvironment.h"

#include "updates/WidgetUpdatePresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

namespace {

template <typename Dialog> QList<Dialog*> visible() {
    QList<Dialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible())
            found.append(dialog);
    return found;
}

QPushButton* button(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text) return qobject_cast<QPushButton*>(button);
    return nullptr;
}

UpdateRelease release(const QString& shown, const QString& notes) {
    UpdateRelease release;
    release.version = QStringLiteral("1.2");
    release.displayVersion = shown;
    release.releaseNotes = QUrl(notes);
    return release;
}

} // namespace

class UpdateDialogsTest : public QObject {
    Q_OBJECT

    TestEnvironment m_environment;

  private slots:
    void offerDownloadsOnlyWhenAsked_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("downloads");
        QTest::newRow("Download") << "Download" << 1;
        QTest::newRow("Not Now") << "Not Now" << 0;
    }

    void offerDownloadsOnlyWhenAsked() {
        QFETCH(QString, choice);
        QFETCH(int, downloads);
        WidgetUpdatePresenter presenter;
        int started = 0;
        presenter.offerUpdate(release("1.2", "https://example.org/notes"), "1.0",
                              [&] { ++started; });
        QTRY_COMPARE(visible<QMessageBox>().size(), 1);
        QMessageBox* box = visible<QMessageBox>().first();
        QCOMPARE(box->text(), "A new version of Orvanta is available.");
        QVERIFY(box->informativeText().contains("Orvanta 1.2 is available; you have 1.0."));
        QVERIFY(box->informativeText().contains("<a href=\"https://example.org/notes\">"));
        QCOMPARE(box->defaultButton(), button(box, "Download"));
        QVERIFY(button(box, choice));
        button(box, choice)->click();
        QCOMPARE(started, downloads);
        QTRY_VERIFY(visible<QMessageBox>().isEmpty());
    }

    void feedTextIsNeverMarkup_data() {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("markup in the version")
            << "<a href=\"file:///etc\">1.2</a>"
            << "https://example.org/notes" << QStringList{"https://example.org/notes"};
        QTest::newRow("local file as notes") << "1.2"
                                             << "file:///home/player/.bashrc" << QStringList();
        QTest::newRow("script as notes") << "1.2"
                                         << "javascript:alert(1)" << QStringList();
        QTest::newRow("plain http as notes") << "1.2"
                                             << "http://example.org/notes" << QStringList();
        QTest::newRow("quote in the notes address")
            << "1.2"
            << "https://example.org/\"><a href=\"file:///x"
            << QStringList{"https://example.org/%22%3E%3Ca%20href=%22file:///x"};
    }

    void feedTextIsNeverMarkup() {
        QFETCH(QString, shown);
        QFETCH(QString, notes);
        QFETCH(QStringList, links);
        WidgetUpdatePresenter presenter;
        presenter.offerUpdate(release(shown, notes), "1.0", [] {});
        QTRY_COMPARE(visible<QMessageBox>().size(), 1);
        // What the label would make of it: the only anchors are the ones expected.
        QTextDocument document;
        document.setHtml(visible<QMessageBox>().first()->informativeText());
        QStringList anchors;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                if (fragment.fragment().charFormat().isAnchor())
                    anchors << fragment.fragment().charFormat().anchorHref();
        QCOMPARE(anchors, links);
        QVERIFY(document.toPlainText().contains(shown));
    }

    void progressCancels() {
        WidgetUpdatePresenter presenter;
        int cancelled = 0;
        presenter.showDownloadStarted(release("1.2", {}), [&] { ++cancelled; });
        QTRY_COMPARE(visible<QProgressDialog>().size(), 1);
        QProgressDialog* dialog = visible<QProgressDialog>().first();
        QCOMPARE(dialog->labelText(), "Downloading Orvanta 1.2…");
        presenter.showDownloadProgress(150, 300);
        QCOMPARE(dialog->value(), 500);
        presenter.showDownloadProgress(qint64(6) << 40, qint64(8) << 40);
        QCOMPARE(dialog->value(), 750);
        const auto buttons = dialog->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), "Cancel");
        buttons.first()->click();
        QCOMPARE(cancelled, 1);
        QTRY_VERIFY(visible<QProgressDialog>().isEmpty());
    }

    void endingsCloseTheProgressWithoutCancelling_data() {
        QTest::addColumn<bool>("verified");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("details");
        QTest::newRow("verified") << true << "Orvanta 1.2 has been downloaded and verified."
                                  << "/downloads/orvanta-1.2.tar.gz";
        QTest::newRow("refused") << false << "The update could not be downloaded."
                                 << "failed its signature check";
    }

    void endingsCloseTheProgressWithoutCancelling() {
        QFETCH(bool, verified);
        QFETCH(QString, text);
        QFETCH(QString, details);
        WidgetUpdatePresenter presenter;
        int cancelled = 0;
        presenter.showDownloadStarted(release("1.2", {}), [&] { ++cancelled; });
        QTRY_COMPARE(visible<QProgressDialog>().size(), 1);
        if (verified)
            presenter.showDownloaded(release("1.2", {}), "/downloads/orvanta-1.2.tar.gz");
        else
            presenter.showDownloadFailure(
                "The downloaded update failed its signature check, so it was deleted.");
        QTRY_VERIFY(visible<QProgressDialog>().isEmpty());
        QCOMPARE(cancelled, 0);
        QCOMPARE(visible<QMessageBox>().size(), 1);
        QCOMPARE(visible<QMessageBox>().first()->text(), text);
        QVERIFY(visible<QMessageBox>().first()->informativeText().contains(details));
    }

    void answers() {
        WidgetUpdatePresenter presenter;
        presenter.showUpToDate("1.0");
        QTRY_COMPARE(visible<QMessageBox>().size(), 1);
        QCOMPARE(visible<QMessageBox>().first()->text(), "You're up to date.");
        QVERIFY(visible<QMessageBox>().first()->informativeText().contains(
            "Orvanta 1.0 is the newest version available."));
        presenter.showCheckFailure("The update server did not answer in time <now>.");
        QTRY_COMPARE(visible<QMessageBox>().size(), 1); // the new answer replaces the old one
        QCOMPARE(visible<QMessageBox>().first()->text(), "Orvanta could not check for updates.");
        QVERIFY(visible<QMessageBox>().first()->informativeText().contains("in time &lt;now&gt;."));
    }

    // The application may have no other window (while the game runs): closing an update dialog
    // must not end it.
    void closingADialogKeepsTheApplication() {
        QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
        WidgetUpdatePresenter presenter;
        presenter.showUpToDate("1.0");
        QTRY_COMPARE(visible<QMessageBox>().size(), 1);
        QTimer::singleShot(0, [] { visible<QMessageBox>().first()->close(); });
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        QCOMPARE(lastWindowClosed.size(), 0);
    }
};

QTEST_MAIN(UpdateDialogsTest)
#include "tst_updatedialogs.moc"
