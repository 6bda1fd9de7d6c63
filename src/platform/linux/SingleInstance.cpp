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

using Relaunched = std::function<void(const QStringList&)>;

const QString appId = QStringLiteral("io.orvanta.Orvanta");
// What a Wayland launcher hands a program so that the window it raises may take the focus.
const QByteArray activationToken = "XDG_ACTIVATION_TOKEN";

// The home folder's bytes, hashed: the same home gives the same name in every process.
QString homeKey(const QString& home) {
    const QByteArray digest =
        QCryptographicHash::hash(NativePath::encode(home), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(32));
}

QVariantMap launchPlatformData() {
    QVariantMap data;
    if (qEnvironmentVariableIsSet(activationToken.constData()))
        data.insert(QString::fromLatin1(activationToken),
                    qEnvironmentVariable(activationToken.constData()));
    return data;
}

// The later launch's activation token lets the window that comes to the front take the focus
// (Qt's Wayland platform uses the token it finds in the environment once).
InstanceBus::Handler handlerFor(Relaunched relaunched) {
    return [relaunched = std::move(relaunched)](const QStringList& arguments,
                                                const QVariantMap& platformData) {
        const QString token = platformData.value(QString::fromLatin1(activationToken)).toString();
        if (!token.isEmpty()) qputenv(activationToken.constData(), token.toUtf8());
        relaunched(arguments);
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

SingleInstance::Claim claimOnBus(QDBusConnection bus, const QString& name,
                                 const QStringList& arguments, QObject* owner,
                                 const Relaunched& relaunched, bool* unavailable) {
    // A name whose owner ends between the two steps is tried once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (InstanceBus::open(bus, name, handlerFor(relaunched), owner)) {
        case InstanceBus::Outcome::Owned:
            return SingleInstance::Claim::Own;
        case InstanceBus::Outcome::Unavailable:
            *unavailable = true;
            return SingleInstance::Claim::Own;
        case InstanceBus::Outcome::Taken:
            if (InstanceBus::pass(bus, name, arguments, launchPlatformData()) ==
                InstanceBus::Passed::Delivered)
                return SingleInstance::Claim::PassedOn;
            break;
        }
    }
    return SingleInstance::Claim::Own;
}

SingleInstance::Claim claimOnSocket(const QString& key, const QStringList& arguments,
                                    QObject* owner, const Relaunched& relaunched) {
    const QString folder = privateFolder();
    if (folder.isEmpty()) return SingleInstance::Claim::Own;
    const QString path = folder + QStringLiteral("/%1-%2.socket").arg(appId, key);
    const InstanceSocket::Outcome outcome = InstanceSocket::openOrPass(
        path, arguments, launchPlatformData(), handlerFor(relaunched), owner);
    return outcome == InstanceSocket::Outcome::Taken ? SingleInstance::Claim::PassedOn
                                                     : SingleInstance::Claim::Own;
}

} // namespace

namespace SingleInstance {

// Where the door cannot be opened at all, this launch runs on its own rather than not at all.
Claim claim(const QString& home, const QStringList& arguments, QObject* owner,
            std::function<void(const QStringList&)> relaunched) {
    const QString key = homeKey(home);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bool unavailable = false;
        const Claim claimed = claimOnBus(bus, appId + QStringLiteral(".Home_") + key, arguments,
                                         owner, relaunched, &unavailable);
        if (!unavailable) return claimed;
    }
    return claimOnSocket(key, arguments, owner, relaunched);
}

} // namespace SingleInstance
