#pragma once

#include "updates/UpdateRelease.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTemporaryFile>

#include <chrono>
#include <memory>
#include <optional>

// Fetches the update feed, finds the newest release for this system and downloads its archive,
// verifying the archive's length and its Ed25519 signature, which also names the release's
// version, before anyone sees it. No user interface: every outcome is a signal, every failure a
// one-sentence message for the player. Nothing it downloads is ever opened or run.
class UpdateChecker : public QObject {
    Q_OBJECT

  public:
    struct Settings {
        QUrl feed;
        QByteArray publicKey;                     // 32 bytes
        QString currentVersion;                   // the running application's version
        QString operatingSystem;                  // enclosures for other systems are ignored
        QString systemVersion;                    // compared with a release's minimum system
        QString downloadFolder;                   // where verified archives are saved
        std::chrono::milliseconds timeout{30000}; // a transfer with no data for this long fails
        qint64 feedSizeLimit = 1 << 20;
        // Whole transfers end at these limits however steadily bytes trickle in. A feed is a few
        // kilobytes and never more than feedSizeLimit, which arrives within two minutes even at
        // 70 kbit/s. An archive of 400 MB arrives within an hour at 1 Mbit/s, and the player can
        // cancel a download sooner.
        std::chrono::milliseconds feedTimeLimit = std::chrono::minutes(2);
        std::chrono::milliseconds downloadTimeLimit = std::chrono::hours(1);
    };

    explicit UpdateChecker(Settings settings, QObject* parent = nullptr);
    ~UpdateChecker() override;

    const Settings& settings() const { return m_settings; }
    bool isChecking() const { return m_feedReply != nullptr; }
    bool isDownloading() const { return m_downloadReply != nullptr; }

    // Fetches the feed; answers with upToDate, updateFound or checkFailed. A check already
    // running is not started again.
    void check();
    // Downloads and verifies `release`; answers with downloadVerified or downloadFailed.
    void download(const UpdateRelease& release);
    // Stops a running download and deletes what it saved; no answer follows.
    void cancelDownload();

  signals:
    void upToDate();
    void updateFound(const UpdateRelease& release);
    void checkFailed(const QString& message);
    void downloadProgress(qint64 received, qint64 total);
    void downloadVerified(const QString& path);
    void downloadFailed(const QString& message);

  private:
    QNetworkReply* get(const QUrl& url, std::chrono::milliseconds timeLimit);
    void finishCheck(QNetworkReply* reply);
    // Appends a received chunk to the partial file; the reason to give up, if any.
    std::optional<QString> store(const QByteArray& chunk);
    QString wrongLength() const;
    // Why the partial file could not be written, flushed or renamed.
    QString cannotSave() const;
    void finishDownload(QNetworkReply* reply);
    void keepVerifiedDownload();
    void failDownload(const QString& message);
    void discardDownload();

    Settings m_settings;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_feedReply;
    QPointer<QNetworkReply> m_downloadReply;
    std::unique_ptr<QTemporaryFile> m_partial;
    UpdateRelease m_release;
    qint64 m_received = 0;
    bool m_cancelled = false;
};
