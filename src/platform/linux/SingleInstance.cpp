#include "platform/SingleInstance.h"

#include "platform/linux/InstanceSocket.h"
#include "process/NativePath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QVariantMap>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using SingleInstance::Claim;
using SingleInstance::Claimed;
using SingleInstance::Launch;
using SingleInstance::Relaunched;

const QString appId = QStringLiteral("io.orvanta.Orvanta");
// The launch's activation token goes under the name a Wayland launcher gives it.
const QString activationToken = QStringLiteral("XDG_ACTIVATION_TOKEN");

// The home folder's bytes, hashed: the same home gives the same name in every process.
QString homeKey(const QString& home) {
    const QByteArray digest =
        QCryptographicHash::hash(NativePath::encode(home), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

// Beside the command line goes what the launch's environment says: the activation token (text)
// and the variables handed over (bytes). An application of an earlier version reads the token
// only.
QVariantMap launchPlatformData(const Launch& launch) {
    QVariantMap data;
    for (auto variable = launch.environment.begin(); variable != launch.environment.end();
         ++variable)
        data.insert(variable.key(), variable.value());
    if (!launch.activationToken.isEmpty()) data.insert(activationToken, launch.activationToken);
    return data;
}

Launch launchFrom(const QStringList& arguments, const QVariantMap& platformData) {
    Launch launch{arguments, {}, {}};
    for (auto entry = platformData.begin(); entry != platformData.end(); ++entry)
        if (entry.value().typeId() == QMetaType::QByteArray)
            launch.environment.insert(entry.key(), entry.value().toByteArray());
    const QVariant token = platformData.value(activationToken);
    if (token.typeId() == QMetaType::QString) launch.activationToken = token.toString();
    return launch;
}

InstanceSocket::Handler handlerFor(Relaunched relaunched) {
    return [relaunched = std::move(relaunched)](const QStringList& arguments,
                                                const QVariantMap& platformData) {
        return relaunched(launchFrom(arguments, platformData));
    };
}

// `path` is a folder of this user's that nobody else may write to (so nobody else can make,
// replace or remove a name in it): its own entry, not a link.
bool isPrivateFolder(const QString& path, mode_t othersMask) {
    struct stat info {};
    return ::lstat(NativePath::encode(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & othersMask) == 0;
}

// A folder only this user can write to: $XDG_RUNTIME_DIR when it is the user's own and nobody
// else may write to it, else one of our own in the temporary folder (made for this user alone).
// Empty when neither is safe to use.
QString privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime, S_IWGRP | S_IWOTH))
        return runtime;
    const QString folder = QDir::tempPath() + QStringLiteral("/%1-%2").arg(appId).arg(::getuid());
    ::mkdir(NativePath::encode(folder).constData(), 0700);
    return isPrivateFolder(folder, 077) ? folder : QString();
}

} // namespace

namespace SingleInstance {

// Where the door cannot be opened at all, this launch runs on its own rather than not at all.
Claimed claim(const QString& home, const Launch& launch, QObject* owner, Relaunched relaunched) {
    const QString folder = privateFolder();
    if (folder.isEmpty()) return {};
    const QString path = folder + QStringLiteral("/%1-%2.socket").arg(appId, homeKey(home));
    Claimed claimed;
    switch (InstanceSocket::openOrPass(path, launch.arguments, launchPlatformData(launch),
                                       handlerFor(std::move(relaunched)), owner, &claimed.answer)) {
    case InstanceSocket::Outcome::Taken:
        claimed.claim = Claim::PassedOn;
        break;
    case InstanceSocket::Outcome::Unresponsive:
        claimed.claim = Claim::Unresponsive;
        break;
    case InstanceSocket::Outcome::Owned:
    case InstanceSocket::Outcome::Unavailable:
        break;
    }
    return claimed;
}

} // namespace SingleInstance
