#include "views/ViewSetup.h"

#include <QGuiApplication>
#include <QIcon>

namespace ViewSetup {

void apply() {
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/Orvanta/icons/orvanta.svg")));
}

} // namespace ViewSetup
