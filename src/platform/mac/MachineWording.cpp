#include "platform/MachineWording.h"

QString MachineWording::builtOnce() {
    return tr("The game is built on this Mac, once, before its first run.");
}

QString MachineWording::downloadCost() {
    return tr("It downloads the game's disc image and its 2.0 patch (630 MB), then builds the game "
              "from them. That takes about 10 minutes and 3 GB of space; your Mac stays free to "
              "use meanwhile.");
}

QString MachineWording::freeMeanwhile() {
    return tr("You can use your Mac as normal meanwhile.");
}

QString MachineWording::unloadable() {
    return tr("The game built on this Mac could not be loaded. Opening the app with --setup builds "
              "it again.");
}

QString MachineWording::toolsNeeded() {
    return tr("Building the game needs Apple's Command Line Tools for Xcode, a free download of "
              "about 1 GB. Xcode itself isn't needed.");
}

QString MachineWording::waitingForTools() {
    return tr("Waiting for the Command Line Tools to finish installing…");
}

QString MachineWording::installToolsButton() {
    return tr("Install Command Line Tools");
}
