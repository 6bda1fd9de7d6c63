#include "views/LogOpener.h"

#include "views/LogFileWindow.h"

#include <QDesktopServices>

void LogOpener::open(const QUrl& file) {
    if (!QDesktopServices::openUrl(file)) LogFileWindow::showFile(file.toLocalFile());
}
