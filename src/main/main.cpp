// The one executable and its three run modes, chosen from the environment at start:
// ORV_PLAY (present, whatever its value) hosts the built game in this process and nothing else;
// ORV_SNAPSHOT renders the setup window's panes into the folder it names; otherwise the
// desktop application runs, where --help and --version answer on the terminal instead.
#include "base/CommandLine.h"
#include "game/Game.h"
#include "main/AppDelegate.h"
#include "main/CommandLineHelp.h"
#include "main/InstanceRelay.h"
#include "main/QuitSignals.h"
#include "main/RunMode.h"
#include "main/Snapshots.h"
#include "main/Translations.h"
#include "platform/Activation.h"
#include "platform/HeapTuning.h"
#include "views/ViewStartup.h"

#include <QApplication>
#include <QDir>

#include <csignal>
#include <optional>

int main(int argc, char** argv) {
    CommandLine::store(argc, argv);
    // Past a file size limit (or a quota) a write then fails with EFBIG, which every writer here
    // handles, instead of the signal ending the application, the install script or the game.
    std::signal(SIGXFSZ, SIG_IGN);
    const RunMode mode = runModeOf(QProcessEnvironment::systemEnvironment());
    if (startsRegular(mode)) Activation::becomeRegularProcess();
    if (mode == RunMode::Play) return Game::play();
    // The application's own allocations, not the hosted game's.
    HeapTuning::keepLargeBlocksApart();

    const bool snapshotMode = mode == RunMode::Snapshot;
    if (snapshotMode) {
        Snapshots::prepareHeadless();
    } else if (const auto request = CommandLineHelp::request(CommandLine::arguments());
               request != CommandLineHelp::Request::None) {
        return CommandLineHelp::answer(argc, argv, request);
    }
    // The desktop entry's name: Wayland's app id and what desktops match windows to the entry by.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.orvanta.Orvanta"));
    QApplication app(argc, argv);
    // It sets an environment variable (the pace of frames): before the status query's thread
    // reads the environment for its child.
    ViewStartup::prepareApplication();
    if (snapshotMode) {
        Translations::install();
        Snapshots::render(QDir::current().absoluteFilePath(qEnvironmentVariable("ORV_SNAPSHOT")));
        return 0;
    }

    // Before the claim: a later launch may have a sentence to say.
    Translations::install();
    AppDelegate delegate;
    InstanceRelay instance(delegate);
    if (const std::optional<int> passedOn = instance.claimHome()) return *passedOn;
    // The status query, the compiler check and the view's loading run while the rest starts.
    delegate.prepare();
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &delegate, &AppDelegate::quit);
    delegate.run();
    app.exec();
    return 0;
}
