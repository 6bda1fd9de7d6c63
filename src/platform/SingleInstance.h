#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

// One running application per home folder: a later launch for the same home hands its command
// line to the application that runs already and ends.
// Linux: a well-known name on the session bus, derived from the application's id and the home
// folder, or, where there is no session bus, a local socket in the user's runtime folder.
// macOS: the system brings a running application to the front instead of starting it again, so
// every launch owns its home and nothing is listened for.
namespace SingleInstance {

enum class Claim {
    Own,      // this process is the application for the home
    PassedOn, // a running one took the arguments: this process ends
};

// Makes this process the application for `home`, or passes `arguments` (the command line after
// the program's name) on to the one that runs for it. While `owner` lives, `relaunched` runs on
// the main thread with the arguments of each later launch for the same home.
Claim claim(const QString& home, const QStringList& arguments, QObject* owner,
            std::function<void(const QStringList&)> relaunched);

} // namespace SingleInstance
