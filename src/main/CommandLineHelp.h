#pragma once

#include <QCoreApplication>
#include <QString>

#include <string>
#include <vector>

// The launcher's answers on the command line in desktop mode: --help (the options, the run
// modes and the environment) and --version, printed on standard output without a window. The
// launcher has no other option of its own besides --setup: every other argument is the game's
// and reaches the game child as given, so none is unknown. Play mode and snapshot mode read no
// options at all.
class CommandLineHelp {
    Q_DECLARE_TR_FUNCTIONS(CommandLineHelp)

  public:
    enum class Request { None, Help, Version };

    // The first --help or --version after argv[0]; None when neither is there.
    static Request request(const std::vector<std::string>& arguments);

    // Answers `request` on standard output in the desktop's language, without a display;
    // the process's exit code.
    static int answer(int& argc, char** argv, Request request);

    static QString help();
    static QString version();
};
