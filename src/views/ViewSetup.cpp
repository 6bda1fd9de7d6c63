#include "views/ViewSetup.h"

#include "views/AppInfo.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlFile>

namespace ViewSetup {

void apply() {
    QGuiApplication::setWindowIcon(QIcon(QQmlFile::urlToLocalFileOrQrc(AppInfo::icon())));
}

} // namespace ViewSetup
