#pragma once

#include "updates/UpdateChecker.h"
#include "updates/UpdateController.h"
#include "updates/UpdatePresenter.h"

#include <memory>

// The update controller on systems without a platform update service: it reads the signed
// update feed with an UpdateChecker and talks to the player through an UpdatePresenter.
class FeedUpdater final : public UpdateController {
    Q_OBJECT

  public:
    FeedUpdater(UpdateChecker::Settings settings, std::unique_ptr<UpdatePresenter> presenter,
                QObject* parent = nullptr);
    ~FeedUpdater() override;

    void checkInBackground() override;
    void checkForUpdates() override;

    UpdateChecker& checker() { return m_checker; }

  private:
    void check(bool playerAsked);
    void onUpToDate();
    void onCheckFailed(const QString& message);
    void onUpdateFound(const UpdateRelease& release);
    void startDownload(const UpdateRelease& release);

    std::unique_ptr<UpdatePresenter> m_presenter;
    UpdateChecker m_checker;
    UpdateRelease m_downloading;
    bool m_playerAsked = false;
};
