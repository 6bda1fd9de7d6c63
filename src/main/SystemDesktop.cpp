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
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* showLog =
        offerLog ? box.addButton(QStringLiteral("Show Log"), QMessageBox::ActionRole) : nullptr;
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return showLog && box.clickedButton() == showLog ? Choice::ShowLog : Choice::Ok;
}

bool SystemDesktop::openFile(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void SystemDesktop::terminate() {
    QCoreApplication::quit();
}

bool SystemDesktop::errorsGoToTerminal() const {
    return ::isatty(STDERR_FILENO) == 1;
}
