#pragma once

#include <QString>

// The application folder the build stages (ORV_STAGE, with its executable ORV_EXECUTABLE), for
// tests that run the real program or a copy of its folder.
namespace StagedApplication {

// Copies the staged application folder to `target` (links stay links).
bool copyTo(const QString& target);

// The executable and the resources folder of the application folder `application` (the
// staged one or a copy): bin/orvanta and share/orvanta on Linux, the bundle's on macOS.
QString executableIn(const QString& application);
QString resourcesIn(const QString& application);

} // namespace StagedApplication
