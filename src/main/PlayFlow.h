#pragma once

#include "views/LogOpening.h"

#include <QObject>
#include <QPointer>
#include <QString>

class Desktop;

// From the setup window into the game and out of the application: the game runs as a child copy
// of this program while the application waits without a window; when the game ends, at most one
// alert follows and the application ends. Alerts are the one way the shell shows a failure.
class PlayFlow final : public QObject {
    Q_OBJECT

  public:
    explicit PlayFlow(Desktop& desktop, QObject* parent = nullptr);

    // Once `play` was called; never false again.
    bool playing() const { return m_playing; }

    // Starts the game; `starting` comes first. The application ends when the game ends.
    void play();
    // The activation token of a later launch that asked for the game: the next game started
    // gets it (see Game::start).
    void setActivationToken(const QString& token) { m_activationToken = token; }
    // The game child ended with the wait status `status`.
    void ended(int status);
    // A modal alert with "OK" and, when `log`, "Show Log", which opens the game's log (in a log
    // window of the application's own where the desktop's opener does not).
    void alert(const QString& message, const QString& informative, bool log);

  signals:
    // The game is about to start, `playing` is true: the setup window is to close now without
    // ending the application.
    void starting();

  private:
    void quitOnceTheLogIsShown();

    Desktop& m_desktop;
    bool m_playing = false;
    QString m_activationToken;
    QPointer<LogOpening> m_log; // the game's log on its way to the screen
};
