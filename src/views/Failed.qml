import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Orvanta

// Shown after a build failed: the message, the recent output, and the ways on.
SetupPane {
    id: pane
    objectName: "failed"

    required property string why

    spacing: 14
    message: messageText

    RowLayout {
        spacing: 8
        Layout.fillWidth: true

        IconImage {
            source: "icons/exclamationmark.triangle.fill.svg"
            color: Theme.orange
            sourceSize.width: 18
            sourceSize.height: 18
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignTop
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Failed")
        }
        TextEdit {
            id: messageText
            objectName: "message"
            text: pane.why
            textFormat: TextEdit.PlainText
            font: Theme.body
            color: Theme.foreground
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            selectionColor: Theme.accent
            selectedTextColor: Theme.palette.highlightedText
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    LogView {
        objectName: "logView"
        visible: pane.installer.log.count > 0
        lines: pane.installer.log
        // A failure's cause is at the end of the output.
        startAtNewest: true
        Layout.fillWidth: true
        Layout.preferredHeight: 140
    }

    RowLayout {
        Layout.fillWidth: true

        PushButton {
            objectName: "showLog"
            keyboardFocus: pane.installer.keyboardFocus
            text: qsTr("Show Log")
            onClicked: LogOpener.open(AppInfo.installLog, pane.Window.window)
        }
        Item { Layout.fillWidth: true }
        PushButton {
            objectName: "back"
            keyboardFocus: pane.installer.keyboardFocus
            visible: pane.installer.needsDisc
            text: qsTr("Back")
            onClicked: pane.installer.phase = Phase.choose()
        }
        DefaultButton {
            objectName: "tryAgain"
            keyboardFocus: pane.installer.keyboardFocus
            text: qsTr("Try Again")
            onClicked: pane.installer.start()
        }
    }
}
