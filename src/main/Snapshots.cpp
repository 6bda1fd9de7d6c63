#include "main/Snapshots.h"

#include "main/SetupWindow.h"
#include "main/SnapshotStates.h"
#include "setup/Installer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QTimer>
#include <QtMath>

#include <memory>

namespace {

constexpr qreal pixelsPerPoint = 2.0;

// Shown, and drawn at its content's size: the first frames lay the content out (wrapped text
// makes it taller), and a window system takes the new size a moment later. Settled once two
// frames in a row were drawn at the content's size.
void waitUntilSettled(QQuickView& view) {
    // Shared with the frame reports, of which one may still be queued when this returns.
    struct Frames {
        QSize last;
        bool settled = false;
    };
    const auto frames = std::make_shared<Frames>();
    const QMetaObject::Connection connection = QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&view, frames] {
            const QSize content(view.width(), qCeil(view.rootObject()->implicitHeight()));
            frames->settled = view.size() == content && frames->last == content;
            frames->last = view.size();
            if (!frames->settled) view.update();
        },
        Qt::QueuedConnection);
    const QDeadlineTimer deadline(5000);
    while (!frames->settled && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QObject::disconnect(connection);
}

// The view's content at two pixels per point.
QImage grab(QQuickView& view) {
    if (qFuzzyCompare(view.devicePixelRatio(), pixelsPerPoint)) return view.grabWindow();
    QQuickItem* root = view.rootObject();
    const QSharedPointer<QQuickItemGrabResult> result =
        root->grabToImage((root->size() * pixelsPerPoint).toSize());
    if (!result) return {};
    QEventLoop loop;
    QObject::connect(result.data(), &QQuickItemGrabResult::ready, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return result->image();
}

void shot(const QDir& folder, const SnapshotState& state) {
    Installer installer;
    state.configure(installer);

    QQuickView view;
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setInitialProperties({{QStringLiteral("installer"), QVariant::fromValue(&installer)}});
    view.setSource(SetupWindow::defaultView());
    if (view.status() != QQuickView::Ready || !view.rootObject()) return;
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        // Drawn for the picture only: keep the window out of sight.
        view.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        view.setPosition(-32000, -32000);
    }
    view.show();
    waitUntilSettled(view);

    const QImage image = grab(view);
    if (image.isNull()) return;
    image.save(folder.filePath(state.name + QStringLiteral(".png")), "PNG");
}

} // namespace

namespace Snapshots {

void prepareHeadless() {
#ifndef Q_OS_MACOS
    // Two pixels per point, so that the pictures are drawn, not scaled up.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) qputenv("QT_SCALE_FACTOR", "2");
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
}

void render(const QString& folder) {
    QDir().mkpath(folder);
    const QDir target(folder);
    for (const SnapshotState& state : SnapshotState::all())
        shot(target, state);
}

} // namespace Snapshots
