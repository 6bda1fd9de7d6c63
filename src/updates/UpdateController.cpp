#include "updates/UpdateController.h"

#include "platform/Bundle.h"
#include "updates/FeedUpdater.h"
#include "updates/UpdateFeed.h"
#include "updates/UpdateSignature.h"
#include "updates/WidgetUpdatePresenter.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVariant>

#include <cstdio>

namespace {

QString downloadFolder() {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() : downloads;
}

} // namespace

// Every platform reads the same signed feed; a platform that brings an update service of its
// own would be chosen here, behind the same key check.
std::unique_ptr<UpdateController> UpdateController::create(const QVariant& publicKey,
                                                           const QVariant& feedUrl) {
    if (!publicKey.isValid()) return nullptr;
    const QByteArray key = UpdateSignature::decodePublicKey(publicKey.toString());
    if (key.isEmpty()) {
        std::fputs(
            "Software updates are off: the update signing key (OrvUpdatePublicKey) is not the "
            "base64 form of a 32-byte Ed25519 public key.\n",
            stderr);
        return nullptr;
    }
    UpdateChecker::Settings settings;
    settings.feed = QUrl(feedUrl.toString(), QUrl::StrictMode);
    settings.publicKey = key;
    settings.currentVersion =
        Bundle::infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
    settings.operatingSystem = UpdateFeed::thisOperatingSystem();
    settings.systemVersion = QSysInfo::productVersion();
    settings.downloadFolder = downloadFolder();
    return std::make_unique<FeedUpdater>(std::move(settings),
                                         std::make_unique<WidgetUpdatePresenter>());
}
