#pragma once

#include "platform/SingleInstance.h"

#include <QObject>
#include <QStringList>

class AppDelegate;

// The one running application per home folder, as the shell sees it: a later launch for the same
// home hands over its command line and the environment this one can act on (the preset files
// ORV_ISO and ORV_PATCH, the start flags ORV_BUILD_NOW and ORV_PLAY_NOW) and ends once this one
// has answered (a few seconds at most). This one brings the setup window to the front and, when
// the later launch asked for more ("--setup", presets, start flags), launches again as that
// launch would have. While a build runs or the game runs it cannot: the later launch then says
// so in one sentence on its standard error.
class InstanceRelay final : public QObject {
    Q_OBJECT

  public:
    explicit InstanceRelay(AppDelegate& delegate, QObject* parent = nullptr);

    // Makes this process the application for its home folder; false when the one already
    // running took this launch and this process is to end (its answer, if any, written to
    // standard error).
    bool claimHome();

    // What a later launch asks; the answer for it, empty when this application acts on it all.
    QString relaunched(const SingleInstance::Launch& launch);

  private:
    // This process's launch, as it is handed over: relative preset files made absolute.
    static SingleInstance::Launch thisLaunch();

    AppDelegate& m_delegate;
};
