#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// One running application per home folder: a later launch for the same home hands what it was
// started with to the application that runs already, waits a moment for its answer and ends.
// Linux: a well-known name on the session bus, derived from the application's id and the home
// folder, or, where there is no session bus, a local socket in the user's runtime folder.
// macOS: the system brings a running application to the front instead of starting it again, so
// every launch owns its home and nothing is listened for.
namespace SingleInstance {

enum class Claim {
    Own,      // this process is the application for the home
    PassedOn, // a running one took the launch: this process ends
};

// What a launch hands over: its command line after the program's name, and the environment
// variables the running application may act on, by name, their values as the system holds them.
struct Launch {
    QStringList arguments;
    QMap<QString, QByteArray> environment;
};

struct Claimed {
    Claim claim = Claim::Own;
    // When passed on: the running application's answer, one sentence for this launch to show;
    // empty when it took everything, or did not answer in time (it acts on it when it can).
    QString answer;
};

// The running application's answer to a later launch: empty when it acts on all of it.
using Relaunched = std::function<QString(const Launch&)>;

// Makes this process the application for `home`, or passes `launch` on to the one that runs for
// it. While `owner` lives, `relaunched` runs on the main thread with each later launch for the
// same home, and its answer goes back to that launch.
Claimed claim(const QString& home, const Launch& launch, QObject* owner, Relaunched relaunched);

} // namespace SingleInstance
