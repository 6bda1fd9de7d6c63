import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanta

// Shown while the compiler tools are missing: what is needed, a button that asks the platform
// to install it, and a waiting line once that was asked.
ColumnLayout {
    id: pane
    objectName: "needTools"

    required property Installer installer

    readonly property bool mac: Theme.mac
    readonly property string explanation: mac
        ? qsTr("Building the game needs Apple's Command Line Tools for Xcode, a free download of about 1 GB. Xcode itself isn't needed.")
        : qsTr("Building the game needs a C compiler and its basic build tools, a free download of about 250 MB. Nothing else is needed.")
    readonly property string waiting: mac
        ? qsTr("Waiting for the Command Line Tools to finish installing…")
        : installer.toolsRequestUnavailable
          ? AppInfo.toolsAdvice
          : qsTr("Waiting for the C compiler and build tools to finish installing…")
    readonly property string buttonText: mac ? qsTr("Install Command Line Tools") : qsTr("Install Build Tools")

    spacing: 14

    Label {
        objectName: "explanation"
        text: pane.explanation
        font: Theme.body
        color: Theme.foreground
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    RowLayout {
        objectName: "waitingRow"
        visible: pane.installer.askedForTools || pane.installer.toolsRequestUnavailable
        spacing: 8
        Layout.fillWidth: true

        BusyIndicator {
            id: busy
            objectName: "spinner"
            running: parent.visible
            padding: 0
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            Accessible.name: qsTr("Installing")

            // A small spinner of the platform's kind: eight fading spokes turning.
            contentItem: Item {
                implicitWidth: 16
                implicitHeight: 16

                Repeater {
                    model: 8
                    // One spoke, turned about the spinner's centre.
                    Item {
                        required property int index
                        width: parent.width
                        height: parent.height
                        rotation: index * 45
                        opacity: 0.15 + 0.6 * index / 7

                        Rectangle {
                            x: (parent.width - width) / 2
                            width: 2
                            height: parent.height * 0.3
                            radius: 1
                            color: Theme.foreground
                        }
                    }
                }
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    running: busy.running
                }
            }
        }
        TextEdit {
            objectName: "waiting"
            text: pane.waiting
            font: Theme.body
            color: Theme.secondary
            wrapMode: Text.Wrap
            readOnly: true
            selectByMouse: true
            selectedTextColor: Theme.palette.highlightedText
            selectionColor: Theme.accent
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    RowLayout {
        Layout.fillWidth: true

        Item { Layout.fillWidth: true }
        DefaultButton {
            objectName: "installTools"
            text: pane.buttonText
            enabled: !pane.installer.askedForTools
            onClicked: {
                pane.installer.askedForTools = true
                pane.installer.installTools()
            }
        }
    }
}
