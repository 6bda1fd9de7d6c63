#include "views/LogFileWindow.h"

#include "setup/LogModel.h"
#include "views/LogTailModel.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlError>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 readLimit = 1024 * 1024;

// `line` in pieces of at most LogTailModel::shownLineLimit characters, none ending inside a
// character of two UTF-16 units.
void appendInPieces(QStringList& lines, const QString& line) {
    constexpr qsizetype limit = LogTailModel::shownLineLimit;
    qsizetype at = 0;
    do {
        qsizetype length = std::min(limit, line.size() - at);
        if (at + length < line.size() && line.at(at + length - 1).isHighSurrogate()) --length;
        lines.append(line.mid(at, length));
        at += length;
    } while (at < line.size());
}

// The lines of the file's last `readLimit` bytes, without the first one when it was cut.
QStringList newestLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const qint64 start = std::max<qint64>(0, file.size() - readLimit);
    if (!file.seek(start)) return {};
    QByteArray bytes = file.read(readLimit);
    if (start > 0) bytes.remove(0, bytes.indexOf('\n') + 1);
    if (bytes.endsWith('\n')) bytes.chop(1);
    if (bytes.isEmpty()) return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(bytes).split(u'\n'))
        appendInPieces(lines, line);
    return lines;
}

} // namespace

LogFileWindow::LogFileWindow(const QString& path) : m_lines(new LogModel(this)) {
    m_reader.reset(QThread::create([this, path] { m_read = newestLines(path); }));
    connect(m_reader.get(), &QThread::finished, this,
            [this] { m_lines->append(std::exchange(m_read, {})); });
    m_reader->start();
    setTitle(QFileInfo(path).fileName());
    setResizeMode(QQuickView::SizeRootObjectToView);
    setInitialProperties(
        {{QStringLiteral("lines"), QVariant::fromValue(m_lines)}, {QStringLiteral("path"), path}});
    setSource(QUrl(QStringLiteral("qrc:/Orvanta/LogFileView.qml")));
    for (const QQmlError& error : errors())
        qWarning("%s", qPrintable(error.toString()));
    resize(720, 480);
    connect(this, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible) deleteLater();
    });
}

LogFileWindow::~LogFileWindow() {
    m_reader->wait();
}

LogFileWindow* LogFileWindow::showFile(const QString& path, const QWindow* near) {
    auto* window = new LogFileWindow(path);
    window->centreOn(near);
    window->show();
    window->raise();
    window->requestActivate();
    return window;
}

// The window's frame goes to the centre of `near`'s, or of the screen's free area without it, and
// stays within that area as far as it fits (it is larger than the setup window, which may sit
// near an edge).
void LogFileWindow::centreOn(const QWindow* near) {
    QScreen* screen = near ? near->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = frameMargins();
    QRect outer(QPoint(), size().grownBy(frame));
    outer.moveCenter(near ? near->frameGeometry().center() : available.center());
    const auto within = [](int start, int length, int first, int room) {
        return std::max(first, std::min(start, first + room - length));
    };
    outer.moveTo(within(outer.left(), outer.width(), available.left(), available.width()),
                 within(outer.top(), outer.height(), available.top(), available.height()));
    setPosition(outer.topLeft() + QPoint(frame.left(), frame.top()));
}

void LogFileWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Close)) {
        close();
        return;
    }
    QQuickView::keyPressEvent(event);
}
