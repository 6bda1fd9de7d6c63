#include "views/LogOpener.h"

#include "views/LogOpening.h"

#include <QWindow>

void LogOpener::open(const QUrl& file, QWindow* near) {
    LogOpening::start(file.toLocalFile(), near);
}
