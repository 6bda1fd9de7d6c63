#include "views/ViewStartup.h"

#include "views/AppInfo.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlFile>
#include <QScreen>

#include <algorithm>

namespace ViewStartup {

namespace {

// Platforms without a display's frame callbacks (offscreen, X11) draw a window's next frame a
// fixed wait after it is asked for: 5 ms unless QT_QPA_UPDATE_IDLE_TIME says otherwise, read
// when the first frame is asked for. While a build floods the log, that draws up to 200 frames a
// second, more than any display shows, each on the main thread with the software renderer.
// Waiting half the fastest screen's frame interval instead draws at most about twice as many
// frames as the display shows, while the longest time between two frames grows by only a few
// milliseconds. Platforms with frame callbacks (Wayland, macOS) do not read the variable; a
// value the user set is kept; child processes inherit it, and a child copy of this application
// would choose the same.
void paceFramesToTheDisplay() {
    constexpr int defaultIdleMs = 5;
    const char* idleTime = "QT_QPA_UPDATE_IDLE_TIME";
    if (qEnvironmentVariableIsSet(idleTime)) return;
    qreal fastest = 0;
    for (const QScreen* screen : QGuiApplication::screens())
        fastest = std::max(fastest, screen->refreshRate());
    if (fastest <= 0) return;
    const int idleMs = int(500 / fastest);
    if (idleMs > defaultIdleMs) qputenv(idleTime, QByteArray::number(idleMs));
}

} // namespace

void prepareApplication() {
    QGuiApplication::setWindowIcon(QIcon(QQmlFile::urlToLocalFileOrQrc(AppInfo::icon())));
    paceFramesToTheDisplay();
}

// The header's title and the body text, as Theme.qml makes them: should its text styles change,
// only this loses its use. Laying out every printable ASCII character loads the face, those
// glyphs' metrics and the shaper's plan for each.
void loadFonts() {
    const qreal textScale = AppInfo::textScale();
    QFont body;
    body.setPixelSize(qRound(13 * textScale));
    QFont title;
    title.setPixelSize(qRound(17 * textScale));
    title.setWeight(QFont::DemiBold);
    QString characters;
    for (char16_t c = u' '; c <= u'~'; ++c)
        characters += QChar(c);
    characters += u'…';
    for (const QFont& font : {body, title})
        QFontMetricsF(font).horizontalAdvance(characters);
}

} // namespace ViewStartup
