#include "updates/WidgetUpdatePresenter.h"

#include "base/Paths.h"
#include "updates/UpdateAddress.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

WidgetUpdatePresenter::~WidgetUpdatePresenter() {
    delete m_message.data();
    delete m_progress.data();
}

namespace {

// The informative text is always rich text (it may carry a link), so plain texts are escaped:
// some of them quote the feed.
QString paragraph(const QString& plainText) {
    return QStringLiteral("<p>%1</p>").arg(plainText.toHtmlEscaped());
}

} // namespace

// One answer at a time: a new one replaces the one still open. Update dialogs may be the only
// windows (a background check while the game runs), so closing them never quits the application.
QMessageBox* WidgetUpdatePresenter::message(int icon, const QString& text,
                                            const QString& detailsHtml) {
    dismiss(m_message);
    auto* box = new QMessageBox(QMessageBox::Icon(icon), Paths::title(), text);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(detailsHtml);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_QuitOnClose, false);
    m_message = box;
    return box;
}

void WidgetUpdatePresenter::showUpToDate(const QString& currentVersion) {
    QMessageBox* box = message(
        QMessageBox::Information, tr("You're up to date."),
        paragraph(
            tr("%1 %2 is the newest version available.").arg(Paths::title(), currentVersion)));
    box->show();
}

void WidgetUpdatePresenter::showCheckFailure(const QString& message) {
    QMessageBox* box = this->message(QMessageBox::Warning,
                                     tr("%1 could not check for updates.").arg(Paths::title()),
                                     paragraph(message));
    box->show();
}

void WidgetUpdatePresenter::offerUpdate(const UpdateRelease& release, const QString& currentVersion,
                                        std::function<void()> download) {
    QString details = paragraph(tr("%1 %2 is available; you have %3.")
                                    .arg(Paths::title(), release.shownVersion(), currentVersion));
    // Only a web page is opened from the feed's link, never a local file or another scheme.
    if (UpdateAddress::isAllowed(release.releaseNotes))
        details += QStringLiteral("<p><a href=\"%1\">%2</a></p>")
                       .arg(QString::fromUtf8(release.releaseNotes.toEncoded()).toHtmlEscaped(),
                            tr("Release notes").toHtmlEscaped());
    QMessageBox* box =
        message(QMessageBox::Information,
                tr("A new version of %1 is available.").arg(Paths::title()), details);
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    QPushButton* downloadButton = box->addButton(tr("Download"), QMessageBox::AcceptRole);
    box->addButton(tr("Not Now"), QMessageBox::RejectRole);
    box->setDefaultButton(downloadButton);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [downloadButton, download](QAbstractButton* button) {
                         if (button == downloadButton) download();
                     });
    box->show();
}

void WidgetUpdatePresenter::showDownloadStarted(const UpdateRelease& release,
                                                std::function<void()> cancel) {
    closeProgress();
    auto* dialog = new QProgressDialog(
        tr("Downloading %1 %2…").arg(Paths::title(), release.shownVersion()), tr("Cancel"), 0, 0);
    dialog->setWindowTitle(Paths::title());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    // Single shot: closing the dialog emits canceled() once more.
    QObject::connect(
        dialog, &QProgressDialog::canceled, dialog,
        [dialog, cancel] {
            cancel();
            dialog->close();
        },
        Qt::SingleShotConnection);
    m_progress = dialog;
    dialog->show();
}

void WidgetUpdatePresenter::showDownloadProgress(qint64 received, qint64 total) {
    if (!m_progress || total <= 0) return;
    // Per mille: the dialog counts in int, archives may be larger than that.
    m_progress->setMaximum(1000);
    m_progress->setValue(int(std::clamp<qint64>(received * 1000 / total, 0, 1000)));
}

void WidgetUpdatePresenter::showDownloadFailure(const QString& message) {
    closeProgress();
    QMessageBox* box = this->message(QMessageBox::Warning,
                                     tr("The update could not be downloaded."), paragraph(message));
    box->show();
}

void WidgetUpdatePresenter::showDownloaded(const UpdateRelease& release, const QString& path) {
    closeProgress();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    QMessageBox* box = message(
        QMessageBox::Information,
        tr("%1 %2 has been downloaded and verified.").arg(Paths::title(), release.shownVersion()),
        paragraph(tr("It is saved as “%1”.").arg(QDir::toNativeSeparators(path))));
    box->show();
}

void WidgetUpdatePresenter::closeProgress() {
    if (!m_progress) return;
    // Closing emits canceled(), which must not read as the player cancelling.
    QObject::disconnect(m_progress, &QProgressDialog::canceled, nullptr, nullptr);
    dismiss(m_progress);
}

// The one way a dialog goes: hidden now, deleted once control is back in the event loop. The
// dialog's own button handler may be what replaces it (Download fails at once, and the failure's
// box replaces the offer): deleting it there would pull the handler's object from under it.
void WidgetUpdatePresenter::dismiss(QWidget* dialog) {
    if (!dialog) return;
    dialog->hide();
    dialog->deleteLater();
}
