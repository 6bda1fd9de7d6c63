#include "main/InstanceRelay.h"

#include "base/Paths.h"
#include "main/AppDelegate.h"
#include "process/NativePath.h"
#include "setup/Installer.h"

#include <QCoreApplication>
#include <QGuiApplication>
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

std::optional<int> InstanceRelay::claimHome() {
    const SingleInstance::Claimed claimed = SingleInstance::claim(
        Paths::home(), thisLaunch(), this,
        [this](const SingleInstance::Launch& launch) { return relaunched(launch); });
    switch (claimed.claim) {
    case SingleInstance::Claim::PassedOn:
        qCDebug(lcInstance, "passed on to the running application");
        if (!claimed.answer.isEmpty()) say(claimed.answer);
        return 0;
    case SingleInstance::Claim::Unresponsive:
        qCDebug(lcInstance, "the running application did not acknowledge");
        sayUnresponsive();
        return 1;
    case SingleInstance::Claim::Own:
        break;
    }
    qCDebug(lcInstance, "owns its home");
    connect(&m_delegate, &AppDelegate::launched, this,
            [] { qCDebug(lcInstance, "launch sequence done"); });
    return std::nullopt;
}

void InstanceRelay::say(const QString& sentence) {
    std::fputs((sentence + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

// Where there is no desktop to show an alert on (a terminal, an offscreen platform), standard
// error alone says it.
void InstanceRelay::sayUnresponsive() {
    const QString sentence =
        tr("Orvanta is already running but does not respond, so this launch ends: try again once "
           "it responds, or end the running Orvanta first.");
    say(sentence);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    m_delegate.alert(sentence, QString(), false);
}

// The running one takes the preset files as they were meant where this launch started.
SingleInstance::Launch InstanceRelay::thisLaunch() {
    SingleInstance::Launch launch{QCoreApplication::arguments().mid(1), {}, {}};
    const QProcessEnvironment environment = NativePath::systemEnvironment();
    launch.activationToken = environment.value(QStringLiteral("XDG_ACTIVATION_TOKEN"));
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
            m_delegate.launchAgain(launch.arguments, environmentOf(launch), launch.activationToken);
        });
    }
    if (SetupWindow* window = m_delegate.window()) {
        window->showInFront();
        qCDebug(lcInstance, "relaunched: window in front");
    }
    return answer;
}
