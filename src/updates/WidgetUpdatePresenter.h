#pragma once

#include "updates/UpdatePresenter.h"

#include <QCoreApplication>
#include <QPointer>

class QMessageBox;
class QProgressDialog;
class QWidget;

// The updater's dialogs: message boxes for answers and offers, a progress dialog for a
// download, and the file manager for a verified archive. Dialogs are not modal and delete
// themselves when closed; one they replace goes the same way, after its handlers have returned.
class WidgetUpdatePresenter final : public UpdatePresenter {
    Q_DECLARE_TR_FUNCTIONS(WidgetUpdatePresenter)

  public:
    ~WidgetUpdatePresenter() override;

    void showUpToDate(const QString& currentVersion) override;
    void showCheckFailure(const QString& message) override;
    void offerUpdate(const UpdateRelease& release, const QString& currentVersion,
                     std::function<void()> download) override;
    void showDownloadStarted(const UpdateRelease& release, std::function<void()> cancel) override;
    void showDownloadProgress(qint64 received, qint64 total) override;
    void showDownloadFailure(const QString& message) override;
    void showDownloaded(const UpdateRelease& release, const QString& path) override;

  private:
    QMessageBox* message(int icon, const QString& text, const QString& detailsHtml);
    void closeProgress();
    static void dismiss(QWidget* dialog);

    QPointer<QMessageBox> m_message;
    QPointer<QProgressDialog> m_progress;
};
