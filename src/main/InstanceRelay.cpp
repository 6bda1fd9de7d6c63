#include "main/InstanceRelay.h"

#include "base/Paths.h"
#include "main/AppDelegate.h"
#include "platform/SingleInstance.h"
#include "setup/Installer.h"

#include <QCoreApplication>
#include <QLoggingCategory>

// Silent unless enabled ("orvanta.instance.debug=true" in QT_LOGGING_RULES), as tests do to
// follow two processes.
Q_LOGGING_CATEGORY(lcInstance, "orvanta.instance", QtInfoMsg)

InstanceRelay::InstanceRelay(AppDelegate& delegate, QObject* parent)
    : QObject(parent), m_delegate(delegate) {}

bool InstanceRelay::claimHome() {
    const SingleInstance::Claim claim =
        SingleInstance::claim(Paths::home(), QCoreApplication::arguments().mid(1), this,
                              [this](const QStringList& arguments) { relaunched(arguments); });
    if (claim == SingleInstance::Claim::PassedOn) {
        qCDebug(lcInstance, "passed on to the running application");
        return false;
    }
    qCDebug(lcInstance, "owns its home");
    return true;
}

void InstanceRelay::relaunched(const QStringList& arguments) {
    if (m_delegate.playing()) {
        qCDebug(lcInstance, "relaunched while the game runs: nothing shown");
        return;
    }
    const bool building = m_delegate.installer()->phase().kind() == Phase::Working;
    if (arguments.contains(QStringLiteral("--setup")) && !building) {
        qCDebug(lcInstance, "relaunched with --setup: setting up again");
        m_delegate.setUpAgain();
    }
    if (SetupWindow* window = m_delegate.window()) {
        window->showInFront();
        qCDebug(lcInstance, "relaunched: window in front");
    }
}
