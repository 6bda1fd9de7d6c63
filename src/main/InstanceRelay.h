#pragma once

#include "platform/SingleInstance.h"

#include <QObject>
#include <QStringList>

#include <optional>

class AppDelegate;

// The one running application per home folder, as the shell sees it: a later launch for the same
// home hands over its command line and the environment this one can act on (the preset files
// ORV_ISO and ORV_PATCH, the start flags ORV_BUILD_NOW and ORV_PLAY_NOW) and ends once this one
// has acknowledged it. This one brings the setup window to the front and, when the later launch
// asked for more ("--setup", presets, start flags), launches again as that launch would have.
// While a build runs or the game runs it cannot: the later launch then says so in one sentence
// on its standard error. Without an acknowledgement in about two seconds the later launch says
// that the running one does not respond, and ends with a failure.
class InstanceRelay final : public QObject {
    Q_OBJECT

  public:
    explicit InstanceRelay(AppDelegate& delegate, QObject* parent = nullptr);

    // Makes this process the application for its home folder: none. Otherwise the one already
    // running holds the home and this process is to end with the status given: 0 once it took
    // this launch (its answer, if any, written to standard error), 1 when it did not respond
    // (said on standard error and, where there is a desktop, in an alert).
    std::optional<int> claimHome();

    // What a later launch asks; the answer for it, empty when this application acts on it all.
    QString relaunched(const SingleInstance::Launch& launch);

  private:
    // This process's launch, as it is handed over: relative preset files made absolute.
    static SingleInstance::Launch thisLaunch();
    static void say(const QString& sentence);
    void sayUnresponsive();

    AppDelegate& m_delegate;
};
