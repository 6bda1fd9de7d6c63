#include "updates/UpdateChecker.h"

#include "updates/UpdateAddress.h"
#include "updates/UpdateFeed.h"
#include "updates/UpdateSignature.h"
#include "updates/UpdateVersion.h"

#include <QDir>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// A reply stopped on purpose carries the reason to tell the player under this property.
constexpr char stopReason[] = "orvStopReason";

void stop(QNetworkReply* reply, const QString& reason) {
    reply->setProperty(stopReason, reason);
    reply->abort();
}

QString serverError(int status) {
    return UpdateChecker::tr("The update server answered with an error (HTTP %1).").arg(status);
}

QString networkFailure(const QNetworkReply* reply) {
    const QString reason = reply->property(stopReason).toString();
    if (!reason.isEmpty()) return reason;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (reply->error()) {
    case QNetworkReply::NoError:
        return serverError(status);
    case QNetworkReply::OperationCanceledError: // the transfer timeout aborts the reply
    case QNetworkReply::TimeoutError:
        return UpdateChecker::tr("The update server did not answer in time.");
    case QNetworkReply::RemoteHostClosedError:
        return UpdateChecker::tr(
            "The update server closed the connection before everything arrived.");
    case QNetworkReply::SslHandshakeFailedError:
        return UpdateChecker::tr(
            "The update server's identity could not be confirmed, so Orvanta did not trust it.");
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownNetworkError:
        return UpdateChecker::tr(
            "The update server could not be reached; check that this computer is online.");
    default:
        if (status > 0) return serverError(status);
        return UpdateChecker::tr("The update server could not be reached (%1).")
            .arg(reply->errorString());
    }
}

bool succeeded(const QNetworkReply* reply) {
    return reply->error() == QNetworkReply::NoError &&
           reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

} // namespace

UpdateChecker::UpdateChecker(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)) {}

UpdateChecker::~UpdateChecker() {
    // Replies finish synchronously when aborted: keep them from reaching a half-destroyed object.
    for (QNetworkReply* reply : {m_feedReply.data(), m_downloadReply.data()}) {
        if (!reply) continue;
        reply->disconnect(this);
        reply->abort();
    }
}

QNetworkReply* UpdateChecker::get(const QUrl& url, std::chrono::milliseconds timeLimit) {
    QNetworkRequest request(url);
    // Qt restarts this timeout whenever data arrives: it catches a stall, not a trickle.
    request.setTransferTimeout(int(m_settings.timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network.get(request);
    QTimer::singleShot(timeLimit, reply, [reply] {
        stop(reply, tr("The update server took too long to send everything."));
    });
    // A redirect is followed only to an address the updater would fetch itself.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (UpdateAddress::isAllowed(target))
            emit reply->redirectAllowed();
        else
            stop(reply,
                 tr("The update server sent Orvanta to an address that is not secure (https)."));
    });
    return reply;
}

void UpdateChecker::check() {
    if (isChecking()) return;
    if (!UpdateAddress::isAllowed(m_settings.feed)) {
        emit checkFailed(tr("No secure (https) address for updates is configured."));
        return;
    }
    if (!UpdateVersion::isValid(m_settings.currentVersion)) {
        emit checkFailed(tr(
            "This copy of Orvanta does not know its own version, so it cannot look for updates."));
        return;
    }
    QNetworkReply* reply = get(m_settings.feed, m_settings.feedTimeLimit);
    m_feedReply = reply;
    // Checked as data arrives (progress signals are throttled): a runaway answer never piles up.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply->bytesAvailable() > m_settings.feedSizeLimit)
            stop(reply, tr("The update information from the server is too large to be genuine."));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishCheck(reply); });
}

void UpdateChecker::finishCheck(QNetworkReply* reply) {
    reply->deleteLater();
    m_feedReply = nullptr;
    if (!succeeded(reply)) {
        emit checkFailed(networkFailure(reply));
        return;
    }
    const auto releases = UpdateFeed::parse(reply->readAll());
    if (!releases) {
        emit checkFailed(tr("The update information from the server could not be read."));
        return;
    }
    const auto newest =
        UpdateFeed::newest(*releases, m_settings.operatingSystem, m_settings.systemVersion);
    if (newest && UpdateVersion::compare(newest->version, m_settings.currentVersion) > 0)
        emit updateFound(*newest);
    else
        emit upToDate();
}

void UpdateChecker::download(const UpdateRelease& release) {
    if (isDownloading()) return;
    if (!UpdateAddress::isAllowed(release.url)) {
        emit downloadFailed(tr("The update's download address is not a secure (https) address, so "
                               "nothing was downloaded."));
        return;
    }
    if (release.length <= 0 || UpdateSignature::decodeSignature(release.signature).isEmpty()) {
        emit downloadFailed(tr("Orvanta %1 cannot be verified (its signature or size is missing), "
                               "so it was not downloaded.")
                                .arg(release.shownVersion()));
        return;
    }
    QDir().mkpath(m_settings.downloadFolder);
    m_partial = std::make_unique<QTemporaryFile>(
        QDir(m_settings.downloadFolder).filePath(QStringLiteral(".orvanta-update-XXXXXX.part")));
    if (!m_partial->open()) {
        m_partial.reset();
        emit downloadFailed(tr("The update could not be saved in the folder “%1”.")
                                .arg(QDir::toNativeSeparators(m_settings.downloadFolder)));
        return;
    }
    m_release = release;
    m_received = 0;
    m_cancelled = false;
    QNetworkReply* reply = get(release.url, m_settings.downloadTimeLimit);
    m_downloadReply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (const auto failure = store(reply->readAll())) stop(reply, *failure);
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64) { emit downloadProgress(received, m_release.length); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishDownload(reply); });
}

std::optional<QString> UpdateChecker::store(const QByteArray& chunk) {
    if (!m_partial) return std::nullopt;
    if (m_received + chunk.size() > m_release.length) return wrongLength();
    m_received += chunk.size();
    if (m_partial->write(chunk) != chunk.size()) return cannotSave();
    return std::nullopt;
}

QString UpdateChecker::cannotSave() const {
    return tr("The update could not be saved in the folder “%1” (%2).")
        .arg(QDir::toNativeSeparators(m_settings.downloadFolder), m_partial->errorString());
}

QString UpdateChecker::wrongLength() const {
    return tr("The downloaded update does not have the size the update information gives, so it "
              "was deleted.");
}

void UpdateChecker::cancelDownload() {
    if (!m_downloadReply) return;
    m_cancelled = true;
    m_downloadReply->abort();
    discardDownload();
}

void UpdateChecker::finishDownload(QNetworkReply* reply) {
    reply->deleteLater();
    m_downloadReply = nullptr;
    if (m_cancelled || !m_partial) {
        discardDownload();
        return;
    }
    if (!succeeded(reply)) return failDownload(networkFailure(reply));
    if (const auto failure = store(reply->readAll())) return failDownload(*failure);
    if (!m_partial->flush()) return failDownload(cannotSave());
    if (m_received != m_release.length) return failDownload(wrongLength());
    const QByteArray signature = UpdateSignature::decodeSignature(m_release.signature);
    if (!UpdateSignature::verifyRelease(m_partial->fileName(), m_release.version, signature,
                                        m_settings.publicKey))
        return failDownload(
            tr("The downloaded update failed its signature check, so it was deleted."));
    keepVerifiedDownload();
}

void UpdateChecker::keepVerifiedDownload() {
    const QString name = UpdateAddress::fileName(m_release.url, QStringLiteral("Orvanta-update"));
    const QString path = UpdateAddress::freePath(m_settings.downloadFolder, name);
    m_partial->close();
    if (!m_partial->rename(path)) return failDownload(cannotSave());
    m_partial->setAutoRemove(false);
    m_partial.reset();
    // Readable, never executable: the application does not run what it downloads.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                    QFile::ReadOther);
    emit downloadVerified(path);
}

void UpdateChecker::failDownload(const QString& message) {
    discardDownload();
    emit downloadFailed(message);
}

void UpdateChecker::discardDownload() {
    if (!m_partial) return;
    m_partial->remove();
    m_partial.reset();
}
