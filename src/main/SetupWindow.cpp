#include "main/SetupWindow.h"

#include "base/Paths.h"
#include "setup/Installer.h"
#include "views/ViewStartup.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

#include <cmath>

#include <sys/resource.h>

// Silent unless enabled ("orvanta.startup.debug=true" in QT_LOGGING_RULES), as the start-up
// benchmark does.
Q_LOGGING_CATEGORY(lcStartup, "orvanta.startup", QtInfoMsg)

namespace {

// The CPU time this process has spent so far, all its threads (not its children).
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

} // namespace

SetupWindow::SetupWindow(Installer* installer, const QUrl& view, Loading loading) : m_view(view) {
    setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setTitle(Paths::title());
    setResizeMode(QQuickView::SizeRootObjectToView);
    setInitialProperties({{QStringLiteral("installer"), QVariant::fromValue(installer)}});
    connect(this, &QQuickWindow::frameSwapped, this, &SetupWindow::firstFrameShown,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    if (lcStartup().isDebugEnabled())
        connect(
            this, &QQuickWindow::frameSwapped, this,
            [] { qCDebug(lcStartup, "first frame after %.2f ms of CPU", processCpuMs()); },
            Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    if (loading == Loading::InBackground) {
        m_typesLoading = new QQmlComponent(engine(), view, QQmlComponent::Asynchronous, this);
        ViewStartup::loadFonts(); // while the types load on the loader's thread
        return;
    }
    finishLoading();
}

// Before the engine that it loads into goes with the view.
SetupWindow::~SetupWindow() {
    delete m_typesLoading;
}

// The view loaded here again finds its types in the engine's cache, complete or still loading
// (then this thread waits for them): what the background load did is not done twice.
void SetupWindow::finishLoading() {
    if (m_loaded) return;
    m_loaded = true;
    setSource(m_view);
    delete m_typesLoading;
    m_typesLoading = nullptr;
    for (const QQmlError& error : errors())
        qWarning("%s", qPrintable(error.toString()));
    connectView();
    fitToView();
}

QUrl SetupWindow::defaultView() {
    return QUrl(QStringLiteral("qrc:/Orvanta/SetupView.qml"));
}

void SetupWindow::centre() {
    m_keepCentred = true;
    placeCentred();
}

QPoint SetupWindow::centredPosition(const QRect& available, const QSize& size,
                                    const QMargins& frame) {
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(available.center());
    return outer.topLeft() + QPoint(frame.left(), frame.top());
}

void SetupWindow::placeCentred() {
    const QPoint target = centredPosition(screen()->availableGeometry(), size(), frameMargins());
    if (target != position()) setPosition(target);
}

// The first frames settle the layout (and the window manager's frame becomes known): the window
// stays centred until a frame is shown without a change of size before it.
void SetupWindow::frameShown() {
    if (!m_keepCentred || !isExposed()) return;
    placeCentred();
    if (!m_resizedSinceFrame) m_keepCentred = false;
    m_resizedSinceFrame = false;
}

// show() alone leaves a minimised window minimised.
void SetupWindow::showInFront() {
    setWindowStates(windowStates() & ~Qt::WindowMinimized);
    show();
    raise();
    requestActivate();
}

void SetupWindow::connectView() {
    QQuickItem* root = rootObject();
    if (!root) return;
    connect(root, SIGNAL(play()), this, SIGNAL(playRequested()));
    connect(root, SIGNAL(checkForUpdates()), this, SIGNAL(checkForUpdatesRequested()));
    connect(root, &QQuickItem::implicitWidthChanged, this, &SetupWindow::fitToView);
    connect(root, &QQuickItem::implicitHeightChanged, this, &SetupWindow::fitToView);
    connect(this, &QQuickWindow::frameSwapped, this, &SetupWindow::frameShown,
            Qt::QueuedConnection);
}

// Minimum and maximum both equal the view's size: the window cannot be resized, and it takes
// the new size in one step (bounds widened first, so neither clamps the other on the way).
void SetupWindow::fitToView() {
    QQuickItem* root = rootObject();
    if (!root) return;
    const QSize fitted(static_cast<int>(std::ceil(root->implicitWidth())),
                       static_cast<int>(std::ceil(root->implicitHeight())));
    if (fitted.isEmpty() ||
        (fitted == size() && minimumSize() == fitted && maximumSize() == fitted))
        return;
    setMinimumSize(fitted.boundedTo(minimumSize()));
    setMaximumSize(fitted.expandedTo(maximumSize()));
    resize(fitted);
    setMinimumSize(fitted);
    setMaximumSize(fitted);
    if (!m_keepCentred) return;
    m_resizedSinceFrame = true;
    placeCentred();
}
