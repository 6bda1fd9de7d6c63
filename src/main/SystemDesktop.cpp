#include "main/SystemDesktop.h"

#include "main/Paths.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <unistd.h>

Desktop::Choice SystemDesktop::runAlert(const QString& message, const QString& informative,
                                        bool offerLog) {
    QMessageBox box(QMessageBox::Warning, Paths::title(), message);
    box.setInformativeText(informative);
    QPushButton* ok = box.addButton(tr("OK"), QMessageBox::AcceptRole);
    QPushButton* showLog =
        offerLog ? box.addButton(tr("Show Log"), QMessageBox::ActionRole) : nullptr;
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return showLog && box.clickedButton() == showLog ? Choice::ShowLog : Choice::Ok;
}

void SystemDesktop::openFile(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void SystemDesktop::terminate() {
    QCoreApplication::quit();
}

bool SystemDesktop::errorsGoToTerminal() const {
    return ::isatty(STDERR_FILENO) == 1;
}
