#include "platform/MachineWording.h"

QString MachineWording::builtOnce() {
    return tr("The game is built on this computer, once, before its first run.");
}

QString MachineWording::downloadCost() {
    return tr(
        "It downloads the game's disc image and its 2.0 patch (630 MB), then builds the game "
        "from them. That takes about 10 minutes and 3 GB of space; your computer stays free to "
        "use meanwhile.");
}

QString MachineWording::freeMeanwhile() {
    return tr("You can use your computer as normal meanwhile.");
}

QString MachineWording::unloadable() {
    return tr(
        "The game built on this computer could not be loaded. Opening the app with --setup builds "
        "it again.");
}

QString MachineWording::toolsNeeded() {
    return tr("Building the game needs a C compiler and its basic build tools, a free download of "
              "about 250 MB. Nothing else is needed.");
}

QString MachineWording::waitingForTools() {
    return tr("Waiting for the C compiler and build tools to finish installing…");
}

QString MachineWording::installToolsButton() {
    return tr("Install Build Tools");
}
