#include "main/InstanceRelay.h"

#include "base/Paths.h"
#include "main/AppDelegate.h"
#include "process/NativePath.h"
#include "setup/Installer.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

// Silent unless enabled ("orvanta.instance.debug=true" in QT_LOGGING_RULES), as tests do to
// follow two processes.
Q_LOGGING_CATEGORY(lcInstance, "orvanta.instance", QtInfoMsg)

namespace {

const QString setupSwitch = QStringLiteral("--setup");
const QString isoPreset = QStringLiteral("ORV_ISO");
const QString patchPreset = QStringLiteral("ORV_PATCH");
const QStringList startFlags{QStringLiteral("ORV_BUILD_NOW"), QStringLiteral("ORV_PLAY_NOW")};

// What `launch` asks beyond the window, as a launch's decision would take it: the two preset
// files only together.
QStringList askedFor(const SingleInstance::Launch& launch) {
    QStringList asked;
    if (launch.arguments.contains(setupSwitch)) asked << setupSwitch;
    if (launch.environment.contains(isoPreset) && launch.environment.contains(patchPreset))
        asked << isoPreset << patchPreset;
    for (const QString& flag : startFlags)
        if (launch.environment.contains(flag)) asked << flag;
    return asked;
}

QProcessEnvironment environmentOf(const SingleInstance::Launch& launch) {
    QProcessEnvironment environment;
    for (auto variable = launch.environment.begin(); variable != launch.environment.end();
         ++variable)
        environment.insert(variable.key(), NativePath::decode(variable.value()));
    return environment;
}

} // namespace

InstanceRelay::InstanceRelay(AppDelegate& delegate, QObject* parent)
    : QObject(parent), m_delegate(delegate) {}

bool InstanceRelay::claimHome() {
    const SingleInstance::Claimed claimed = SingleInstance::claim(
        Paths::home(), thisLaunch(), this,
        [this](const SingleInstance::Launch& launch) { return relaunched(launch); });
    if (claimed.claim == SingleInstance::Claim::PassedOn) {
        qCDebug(lcInstance, "passed on to the running application");
        if (!claimed.answer.isEmpty())
            std::fputs((claimed.answer + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
        return false;
    }
    qCDebug(lcInstance, "owns its home");
    return true;
}

// The running one takes the preset files as they were meant where this launch started.
SingleInstance::Launch InstanceRelay::thisLaunch() {
    SingleInstance::Launch launch{QCoreApplication::arguments().mid(1), {}};
    const QProcessEnvironment environment = NativePath::systemEnvironment();
    const QString folder = NativePath::currentFolder();
    for (const QString& name : QStringList{isoPreset, patchPreset} + startFlags) {
        if (!environment.contains(name)) continue;
        QString value = environment.value(name);
        if (name == isoPreset || name == patchPreset) value = NativePath::absolute(value, folder);
        launch.environment.insert(name, NativePath::encode(value));
    }
    return launch;
}

QString InstanceRelay::relaunched(const SingleInstance::Launch& launch) {
    const QStringList asked = askedFor(launch);
    const QString names = asked.join(QStringLiteral(", "));
    if (m_delegate.playing()) {
        qCDebug(lcInstance, "relaunched while the game runs: nothing shown");
        if (asked.isEmpty()) return {};
        return tr("Orvanta is running the game now, so it did not act on %1 from this launch: "
                  "try again once the game has ended.")
            .arg(names);
    }
    const Installer* installer = m_delegate.installer();
    const bool building = installer->phase().kind() == Phase::Working || installer->buildUnderWay();
    QString answer;
    if (!asked.isEmpty() && building) {
        qCDebug(lcInstance, "relaunched during a build: %s not taken", qPrintable(names));
        answer = tr("Orvanta is building the game now, so it did not act on %1 from this "
                    "launch: try again once the build has ended.")
                     .arg(names);
    } else if (!asked.isEmpty()) {
        if (asked.contains(setupSwitch))
            qCDebug(lcInstance, "relaunched with --setup: setting up again");
        else
            qCDebug(lcInstance, "relaunched with %s: launching again", qPrintable(names));
        // Once the answer has gone: the launch asks the install script for a fresh status.
        QTimer::singleShot(0, this, [this, launch] {
            m_delegate.launchAgain(launch.arguments, environmentOf(launch));
        });
    }
    if (SetupWindow* window = m_delegate.window()) {
        window->showInFront();
        qCDebug(lcInstance, "relaunched: window in front");
    }
    return answer;
}
