#include "updates/FeedUpdater.h"

#include <QPointer>

FeedUpdater::FeedUpdater(UpdateChecker::Settings settings,
                         std::unique_ptr<UpdatePresenter> presenter, QObject* parent)
    : UpdateController(parent), m_presenter(std::move(presenter)), m_checker(std::move(settings)) {
    connect(&m_checker, &UpdateChecker::upToDate, this, &FeedUpdater::onUpToDate);
    connect(&m_checker, &UpdateChecker::checkFailed, this, &FeedUpdater::onCheckFailed);
    connect(&m_checker, &UpdateChecker::updateFound, this, &FeedUpdater::onUpdateFound);
    connect(&m_checker, &UpdateChecker::downloadProgress, this,
            [this](qint64 received, qint64 total) {
                m_presenter->showDownloadProgress(received, total);
            });
    connect(&m_checker, &UpdateChecker::downloadFailed, this,
            [this](const QString& message) { m_presenter->showDownloadFailure(message); });
    connect(&m_checker, &UpdateChecker::downloadVerified, this,
            [this](const QString& path) { m_presenter->showDownloaded(m_downloading, path); });
}

// The presenter's dialogs hold callbacks into this object: they go first.
FeedUpdater::~FeedUpdater() {
    m_presenter.reset();
}

void FeedUpdater::checkInBackground() {
    check(false);
}

void FeedUpdater::checkForUpdates() {
    check(true);
}

void FeedUpdater::check(bool playerAsked) {
    // A check already under way answers the player when it ends.
    m_playerAsked = m_playerAsked || playerAsked;
    if (m_checker.isChecking()) return;
    m_checker.check();
}

void FeedUpdater::onUpToDate() {
    if (std::exchange(m_playerAsked, false))
        m_presenter->showUpToDate(m_checker.settings().currentVersion);
}

void FeedUpdater::onCheckFailed(const QString& message) {
    if (std::exchange(m_playerAsked, false)) m_presenter->showCheckFailure(message);
}

void FeedUpdater::onUpdateFound(const UpdateRelease& release) {
    m_playerAsked = false;
    QPointer<FeedUpdater> self(this);
    m_presenter->offerUpdate(release, m_checker.settings().currentVersion, [self, release] {
        if (self) self->startDownload(release);
    });
}

void FeedUpdater::startDownload(const UpdateRelease& release) {
    if (m_checker.isDownloading()) return;
    QPointer<FeedUpdater> self(this);
    m_presenter->showDownloadStarted(release, [self] {
        if (self) self->m_checker.cancelDownload();
    });
    m_downloading = release;
    m_checker.download(release);
}
