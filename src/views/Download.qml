import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanta

// The download route: what it costs, and the way to the pane for the user's own files.
SetupPane {
    id: pane
    objectName: "download"

    spacing: 14
    message: explanation

    Label {
        id: explanation
        objectName: "explanation"
        text: AppInfo.downloadCost
        font: Theme.body
        color: Theme.foreground
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 6

        PushButton {
            objectName: "useOwnFiles"
            keyboardFocus: pane.installer.keyboardFocus
            text: qsTr("Use Files I Already Have…")
            onClicked: pane.installer.ownFiles = true
        }
        Item { Layout.fillWidth: true }
        DefaultButton {
            objectName: "downloadAndBuild"
            keyboardFocus: pane.installer.keyboardFocus
            text: qsTr("Download and Build")
            onClicked: pane.installer.start()
        }
    }
}
