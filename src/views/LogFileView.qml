import QtQuick
import QtQuick.Layouts
import Orvanta

// The content of the application's own log window: the file's location, its newest lines and a
// button that copies them all.
DesktopPane {
    id: root

    // The file's newest lines.
    required property LogModel lines
    required property string path

    padding: 14
    font: Theme.body
    background: Rectangle { color: Theme.window }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        TextEdit {
            objectName: "path"
            text: root.path
            textFormat: TextEdit.PlainText
            font: Theme.callout
            color: Theme.secondary
            wrapMode: TextEdit.WrapAnywhere
            readOnly: true
            selectByMouse: true
            selectionColor: Theme.accent
            selectedTextColor: Theme.palette.highlightedText
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        LogView {
            objectName: "logView"
            lines: root.lines
            startAtNewest: true
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        RowLayout {
            Layout.fillWidth: true

            Item { Layout.fillWidth: true }
            DefaultButton {
                objectName: "copyLog"
                // It takes the focus from Tab only, and no click here is watched for.
                keyboardFocus: true
                text: qsTr("Copy Log")
                onClicked: Clipboard.setText(root.lines.text())
            }
        }
    }
}
