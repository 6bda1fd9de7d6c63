// A bare Qt Quick window for the first-frame comparison: the size given as two arguments (in
// points), and the controls a setup pane has (texts, a field, buttons, a progress bar), with
// none of the application's own start-up work. The caller times it to its first frame.
#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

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
    view.show();
    return app.exec();
}
