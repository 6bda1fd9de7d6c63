// Stands in for the setup view with the same contract: the installer, the two signals and a
// size that follows its content. Its text area stands in for the build log.
import QtQuick

Item {
    id: root
    required property var installer
    property real paneHeight: 300
    signal play()
    signal checkForUpdates()

    implicitWidth: 560
    implicitHeight: paneHeight

    TextEdit {
        objectName: "log"
        anchors.fill: parent
        readOnly: true
        selectByMouse: true
        focus: true
        text: "first log line\nsecond log line"
    }
}
