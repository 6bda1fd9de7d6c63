#pragma once

#include <QObject>
#include <QStringList>

class AppDelegate;

// The one running application per home folder, as the shell sees it: a later launch for the same
// home ends at once, and what it asked for reaches this one. It brings the setup window to the
// front, or with "--setup" shows the setup again as a launch with "--setup" does, unless a build
// runs (then only to the front); while the game runs nothing shows.
class InstanceRelay final : public QObject {
    Q_OBJECT

  public:
    explicit InstanceRelay(AppDelegate& delegate, QObject* parent = nullptr);

    // Makes this process the application for its home folder; false when the one already
    // running took this launch's arguments and this process is to end.
    bool claimHome();

    // What a later launch with `arguments` (its command line after the program's name) asks.
    void relaunched(const QStringList& arguments);

  private:
    AppDelegate& m_delegate;
};
