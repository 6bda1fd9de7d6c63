#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// One running application per home folder: a later launch for the same home hands what it was
// started with to the application that runs already, waits for its acknowledgement (about two
// seconds at most) and ends.
// Linux: a local socket named after the application's id and the home folder, in the user's
// runtime folder when that is the user's own and private, else in a private folder of the
// application's in the temporary folder; only a listener of the same user is handed anything.
// The same name whether or not the launch sees a session bus.
// macOS: the system brings a running application to the front instead of starting it again, so
// every launch owns its home and nothing is listened for.
namespace SingleInstance {

enum class Claim {
    Own,          // this process is the application for the home
    PassedOn,     // a running one acknowledged the launch: this process ends
    Unresponsive, // a running one holds the home but acknowledged nothing: this process ends
};

// What a launch hands over: its command line after the program's name, the environment
// variables the running application may act on, by name, their values as the system holds them,
// and the activation token that a Wayland launcher gave it (empty without one), for the window
// that the running application shows for it.
struct Launch {
    QStringList arguments;
    QMap<QString, QByteArray> environment;
    QString activationToken;
};

struct Claimed {
    Claim claim = Claim::Own;
    // When passed on: the running application's answer, one sentence for this launch to show;
    // empty when it acted on everything.
    QString answer;
};

// The running application's answer to a later launch: empty when it acts on all of it.
using Relaunched = std::function<QString(const Launch&)>;

// Makes this process the application for `home`, or passes `launch` on to the one that runs for
// it. While `owner` lives, `relaunched` runs on the main thread with each later launch for the
// same home, and its answer goes back to that launch.
Claimed claim(const QString& home, const Launch& launch, QObject* owner, Relaunched relaunched);

} // namespace SingleInstance
