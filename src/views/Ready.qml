import QtQuick
import QtQuick.Layouts

// Shown once the game is built: Play, and a check for a newer version of the application.
SetupPane {
    id: pane
    objectName: "ready"

    RowLayout {
        // 4 points of extra space above the buttons.
        Layout.topMargin: 4
        Layout.fillWidth: true

        PushButton {
            objectName: "checkForUpdates"
            keyboardFocus: pane.installer.keyboardFocus
            text: qsTr("Check for Updates…")
            onClicked: pane.checkForUpdates()
        }
        Item { Layout.fillWidth: true }
        DefaultButton {
            objectName: "play"
            keyboardFocus: pane.installer.keyboardFocus
            text: qsTr("Play")
            icon.source: "icons/play.fill.svg"
            icon.width: 14
            icon.height: 14
            font: Theme.largeControl
            topPadding: 9
            bottomPadding: 9
            leftPadding: 16
            rightPadding: 16
            // The label is at least 120 points wide, centred in that width.
            implicitWidth: Math.max(implicitContentWidth, 120) + leftPadding + rightPadding
            onClicked: pane.play()
        }
    }
}
