#include "main/PlayFlow.h"

#include "base/Paths.h"
#include "game/Game.h"
#include "main/Desktop.h"
#include "platform/Activation.h"
#include "platform/MachineWording.h"

#include <system_error>
#include <utility>

PlayFlow::PlayFlow(Desktop& desktop, QObject* parent) : QObject(parent), m_desktop(desktop) {}

// `playing` goes first, so that closing the window does not end the application.
void PlayFlow::play() {
    m_playing = true;
    emit starting();
    Activation::becomeAccessory();
    try {
        Game::start(
            [self = QPointer<PlayFlow>(this)](int status) {
                if (self) self->ended(status);
            },
            std::exchange(m_activationToken, QString()).toStdString());
    } catch (const std::system_error& error) {
        alert(tr("Orvanta couldn't start"), QString::fromLocal8Bit(error.code().message()), false);
        m_desktop.terminate();
    }
}

void PlayFlow::ended(int status) {
    const bool log = !m_desktop.errorsGoToTerminal();
    if (Game::crashed(status)) {
        alert(tr("Orvanta quit unexpectedly"),
              tr("The game's log says where it stopped: it helps to attach it to a bug report."),
              log);
    } else if (Game::unloadable(status)) {
        alert(tr("Orvanta couldn't start"), MachineWording::unloadable(), log);
    }
    quitOnceTheLogIsShown();
}

void PlayFlow::alert(const QString& message, const QString& informative, bool log) {
    Activation::becomeRegular();
    Activation::activate();
    if (m_desktop.runAlert(message, informative, log) == Desktop::Choice::ShowLog)
        m_log = LogOpening::start(Paths::gameLog(), nullptr);
}

// The log outlives the alert: the application ends once the log is on the screen, and when it
// shows in a log window of the application's own, once that window is closed.
void PlayFlow::quitOnceTheLogIsShown() {
    if (!m_log) return m_desktop.terminate();
    connect(m_log, &LogOpening::finished, this, [this] { m_desktop.terminate(); });
}
