#include "views/LogFileWindow.h"

#include "setup/LogModel.h"

#include <QFile>
#include <QFileInfo>
#include <QQmlError>

namespace {

constexpr qint64 readLimit = 1024 * 1024;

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
    return QString::fromUtf8(bytes).split(u'\n');
}

} // namespace

LogFileWindow::LogFileWindow(const QString& path) : m_lines(new LogModel(this)) {
    m_lines->append(newestLines(path));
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

LogFileWindow* LogFileWindow::showFile(const QString& path) {
    auto* window = new LogFileWindow(path);
    window->show();
    window->raise();
    window->requestActivate();
    return window;
}
