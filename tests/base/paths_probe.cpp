// Prints every file location as one JSON object, so that tests can see what a process started
// with a given environment and from a given folder computes.
#include "base/Paths.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main() {
    const QJsonObject paths{
        {"title", Paths::title()},
        {"home", Paths::home()},
        {"game", Paths::game()},
        {"library", Paths::library()},
        {"firstLaunch", Paths::firstLaunch()},
        {"logs", Paths::logs()},
        {"gameLog", Paths::gameLog()},
        {"installLog", Paths::installLog()},
        {"resources", Paths::resources()},
        {"python", Paths::python()},
        {"installer", Paths::installer()},
        {"xlift", Paths::xlift()},
        {"frameworks", Paths::frameworks()},
        {"guard", Paths::guard()},
    };
    std::fputs(QJsonDocument(paths).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}
