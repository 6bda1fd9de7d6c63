#pragma once

#include "updates/UpdateRelease.h"

#include <QString>

#include <functional>

// What the player sees of the updater. The updater decides what to say; a presenter only shows
// it and reports the player's choices through the callbacks it is handed. None of its calls
// block.
class UpdatePresenter {
  public:
    virtual ~UpdatePresenter() = default;

    virtual void showUpToDate(const QString& currentVersion) = 0;
    virtual void showCheckFailure(const QString& message) = 0;
    // Offers `release`; `download` runs when the player chooses "Download".
    virtual void offerUpdate(const UpdateRelease& release, const QString& currentVersion,
                             std::function<void()> download) = 0;
    // Shows the download's progress until one of the two endings below; `cancel` runs when the
    // player cancels it.
    virtual void showDownloadStarted(const UpdateRelease& release,
                                     std::function<void()> cancel) = 0;
    virtual void showDownloadProgress(qint64 received, qint64 total) = 0;
    virtual void showDownloadFailure(const QString& message) = 0;
    // The verified archive at `path`: shown in the file manager, never opened.
    virtual void showDownloaded(const UpdateRelease& release, const QString& path) = 0;
};
