// A bare Qt Quick window for the start-up and memory comparisons: the size given as two
// arguments (in points), and the controls a setup pane has (texts, a field, buttons, a progress
// bar), with none of the application's own start-up work. At its first frame it says on
// standard error how much CPU time it took to get there (all its threads), as the application
// does with QT_LOGGING_RULES=orvanta.startup.debug=true. With "--rss" as a third argument it
// instead prints its peak resident memory (MB) half a second after its first frame, and ends.
#include "BenchFigures.h"

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(arguments.value(1, QStringLiteral("560")).toInt(),
                arguments.value(2, QStringLiteral("400")).toInt());
    QQmlComponent component(view.engine());
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
Pane {
    ColumnLayout {
        anchors.fill: parent
        Label { text: "Welcome"; font.bold: true; font.pixelSize: 20 }
        Label { text: "Choose where the game's files come from."; wrapMode: Text.Wrap; Layout.fillWidth: true }
        TextField { placeholderText: "File"; Layout.fillWidth: true }
        ProgressBar { indeterminate: false; value: 0.5; Layout.fillWidth: true }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Button { text: "Quit" }
            Button { text: "Download and Build"; highlighted: true }
        }
    }
}
)",
                      QUrl(QStringLiteral("bare.qml")));
    view.setContent(QUrl(), &component, component.create());
    const bool reportMemory = arguments.value(3) == QLatin1String("--rss");
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [reportMemory] {
            if (!reportMemory) {
                std::fprintf(stderr, "first frame after %.2f ms of CPU\n",
                             BenchFigures::processCpuSeconds() * 1e3);
                return;
            }
            QTimer::singleShot(500, qApp, [] {
                std::printf("%.1f\n", BenchFigures::peakResidentMb());
                QCoreApplication::quit();
            });
        },
        Qt::SingleShotConnection);
    view.show();
    return app.exec();
}
