#include "views/AppInfo.h"

#include "main/Paths.h"
#include "platform/Bundle.h"
#include "platform/ToolsAdvice.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace {

QString shortVersion() {
    const QVariant value = Bundle::infoValue(QStringLiteral("CFBundleShortVersionString"));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

AppInfo::AppInfo(QObject* parent) : QObject(parent), m_version(shortVersion()) {
    if (qGuiApp) qGuiApp->installEventFilter(this);
}

QUrl AppInfo::installLog() const {
    return QUrl::fromLocalFile(Paths::installLog());
}

QUrl AppInfo::icon() {
    return QUrl(QStringLiteral("qrc:/Orvanta/icons/orvanta.svg"));
}

QString AppInfo::monospaceFamily() const {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QString AppInfo::toolsAdvice() const {
    return ToolsAdvice::sentence();
}

qreal AppInfo::fontPixelSize() {
    const QFont font = QGuiApplication::font();
    if (font.pixelSize() > 0) return font.pixelSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return font.pointSizeF() * (screen ? screen->logicalDotsPerInchY() : 96.0) / 72.0;
}

bool AppInfo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationFontChange)
        emit fontPixelSizeChanged();
    return QObject::eventFilter(watched, event);
}
