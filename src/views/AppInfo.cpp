#include "views/AppInfo.h"

#include "base/Paths.h"
#include "platform/Bundle.h"
#include "platform/MachineWording.h"
#include "platform/ToolsAdvice.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <algorithm>

namespace {

QString shortVersion() {
    const QVariant value = Bundle::infoValue(QStringLiteral("CFBundleShortVersionString"));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

AppInfo::AppInfo(QObject* parent) : QObject(parent), m_version(shortVersion()) {
    if (qGuiApp) qGuiApp->installEventFilter(this);
    QAccessible::installActivationObserver(this);
}

AppInfo::~AppInfo() {
    QAccessible::removeActivationObserver(this);
}

QColor AppInfo::link() {
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Link);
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

QString AppInfo::builtOnce() const {
    return MachineWording::builtOnce();
}

QString AppInfo::downloadCost() const {
    return MachineWording::downloadCost();
}

QString AppInfo::freeMeanwhile() const {
    return MachineWording::freeMeanwhile();
}

QString AppInfo::toolsNeeded() const {
    return MachineWording::toolsNeeded();
}

QString AppInfo::waitingForTools() const {
    return MachineWording::waitingForTools();
}

QString AppInfo::installToolsButton() const {
    return MachineWording::installToolsButton();
}

qreal AppInfo::textScale() {
#ifdef Q_OS_MACOS
    return 1;
#else
    const QFont font = QGuiApplication::font();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal pixelSize =
        font.pixelSize() > 0
            ? font.pixelSize()
            : font.pointSizeF() * (screen ? screen->logicalDotsPerInchY() : 96.0) / 72.0;
    return std::max<qreal>(1, pixelSize / 13);
#endif
}

bool AppInfo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationFontChange)
        emit textScaleChanged();
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        emit paletteChanged();
    return QObject::eventFilter(watched, event);
}
