#include "main/SystemDesktop.h"

#include "base/Paths.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>

#include <unistd.h>

namespace {

// The width of the longest sentence of `label`'s text on one line.
int longestSentence(const QLabel& label) {
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?:;])\\s+"));
    int widest = 0;
    for (const QString& sentence : label.text().split(sentenceEnd))
        widest = std::max(widest, label.fontMetrics().horizontalAdvance(sentence));
    return widest;
}

// The alert's texts wrap between sentences where they can, never inside one that fits on the
// screen: an option such as "--setup" then never breaks at its hyphens.
void keepSentencesWhole(QMessageBox& box) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int widest = screen ? screen->availableGeometry().width() * 2 / 3 : 640;
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        if (auto* label = box.findChild<QLabel*>(QLatin1String(name)))
            label->setMinimumWidth(std::min(longestSentence(*label) + 2, widest));
    }
}

} // namespace

Desktop::Choice SystemDesktop::runAlert(const QString& message, const QString& informative,
                                        bool offerLog) {
    QMessageBox box(QMessageBox::Warning, Paths::title(), message);
    box.setInformativeText(informative);
    QPushButton* ok = box.addButton(tr("OK"), QMessageBox::AcceptRole);
    QPushButton* showLog =
        offerLog ? box.addButton(tr("Show Log"), QMessageBox::ActionRole) : nullptr;
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    keepSentencesWhole(box);
    box.exec();
    return showLog && box.clickedButton() == showLog ? Choice::ShowLog : Choice::Ok;
}

void SystemDesktop::terminate() {
    QCoreApplication::quit();
}

bool SystemDesktop::errorsGoToTerminal() const {
    return ::isatty(STDERR_FILENO) == 1;
}
