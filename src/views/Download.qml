import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanta

// The download route: what it costs, and the way to the pane for the user's own files.
ColumnLayout {
    id: pane
    objectName: "download"

    required property Installer installer

    spacing: 14

    Label {
        objectName: "explanation"
        text: "It downloads the game's disc image and its 2.0 patch (630 MB), then builds the game from them. That takes about 10 minutes and 3 GB of space; your Mac stays free to use meanwhile."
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
            text: "Use Files I Already Have…"
            onClicked: pane.installer.ownFiles = true
        }
        Item { Layout.fillWidth: true }
        DefaultButton {
            objectName: "downloadAndBuild"
            text: "Download and Build"
            onClicked: pane.installer.start()
        }
    }
}
