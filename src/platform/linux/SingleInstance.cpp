#include "platform/SingleInstance.h"

#include "platform/linux/InstanceBus.h"
#include "platform/linux/InstanceSocket.h"
#include "process/NativePath.h"

#include <QCryptographicHash>
#include <QDBusConnection>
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
// What a Wayland launcher hands a program so that the window it raises may take the focus.
const QByteArray activationToken = "XDG_ACTIVATION_TOKEN";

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
    if (qEnvironmentVariableIsSet(activationToken.constData()))
        data.insert(QString::fromLatin1(activationToken),
                    qEnvironmentVariable(activationToken.constData()));
    return data;
}

Launch launchFrom(const QStringList& arguments, const QVariantMap& platformData) {
    Launch launch{arguments, {}};
    for (auto entry = platformData.begin(); entry != platformData.end(); ++entry)
        if (entry.value().typeId() == QMetaType::QByteArray)
            launch.environment.insert(entry.key(), entry.value().toByteArray());
    return launch;
}

// The later launch's activation token lets the window that comes to the front take the focus
// (Qt's Wayland platform uses the token it finds in the environment once).
InstanceBus::Handler handlerFor(Relaunched relaunched) {
    return [relaunched = std::move(relaunched)](const QStringList& arguments,
                                                const QVariantMap& platformData) {
        const QString token = platformData.value(QString::fromLatin1(activationToken)).toString();
        if (!token.isEmpty()) qputenv(activationToken.constData(), token.toUtf8());
        return relaunched(launchFrom(arguments, platformData));
    };
}

// A folder only this user can enter: $XDG_RUNTIME_DIR, or one of our own in the temporary
// folder. Empty when neither is safe to use.
QString privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists())
        return runtime;
    const QString folder = QDir::tempPath() + QStringLiteral("/%1-%2").arg(appId).arg(::getuid());
    const QByteArray path = NativePath::encode(folder);
    ::mkdir(path.constData(), 0700);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {};
    return folder;
}

Claimed claimOnBus(QDBusConnection bus, const QString& name, const Launch& launch, QObject* owner,
                   const Relaunched& relaunched, bool* unavailable) {
    // A name whose owner ends between the two steps is tried once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (InstanceBus::open(bus, name, handlerFor(relaunched), owner)) {
        case InstanceBus::Outcome::Owned:
            return {};
        case InstanceBus::Outcome::Unavailable:
            *unavailable = true;
            return {};
        case InstanceBus::Outcome::Taken: {
            Claimed passed{Claim::PassedOn, {}};
            if (InstanceBus::pass(bus, name, launch.arguments, launchPlatformData(launch),
                                  &passed.answer) == InstanceBus::Passed::Delivered)
                return passed;
            break;
        }
        }
    }
    return {};
}

Claimed claimOnSocket(const QString& key, const Launch& launch, QObject* owner,
                      const Relaunched& relaunched) {
    const QString folder = privateFolder();
    if (folder.isEmpty()) return {};
    const QString path = folder + QStringLiteral("/%1-%2.socket").arg(appId, key);
    Claimed passed{Claim::PassedOn, {}};
    const InstanceSocket::Outcome outcome =
        InstanceSocket::openOrPass(path, launch.arguments, launchPlatformData(launch),
                                   handlerFor(relaunched), owner, &passed.answer);
    return outcome == InstanceSocket::Outcome::Taken ? passed : Claimed{};
}

} // namespace

namespace SingleInstance {

// Where the door cannot be opened at all, this launch runs on its own rather than not at all.
Claimed claim(const QString& home, const Launch& launch, QObject* owner, Relaunched relaunched) {
    const QString key = homeKey(home);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bool unavailable = false;
        const Claimed claimed = claimOnBus(bus, appId + QStringLiteral(".Home_") + key, launch,
                                           owner, relaunched, &unavailable);
        if (!unavailable) return claimed;
    }
    return claimOnSocket(key, launch, owner, relaunched);
}

} // namespace SingleInstance
