import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanta

// Shown while the compiler tools are missing: what is needed, a button that asks the platform
// to install it, and a waiting line once that was asked.
SetupPane {
    id: pane
    objectName: "needTools"

    // Where the platform cannot be asked to install the tools, the waiting line tells how to
    // install them by hand; a platform that can always be asked (macOS) has no such advice.
    readonly property string waiting: installer.toolsRequestUnavailable && AppInfo.toolsAdvice !== ""
        ? AppInfo.toolsAdvice
        : AppInfo.waitingForTools

    spacing: 14
    message: explanation

    Label {
        id: explanation
        objectName: "explanation"
        text: AppInfo.toolsNeeded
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

        Item {
            implicitWidth: busy.implicitWidth
            implicitHeight: busy.implicitHeight
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            Accessible.role: Accessible.ProgressBar
            Accessible.name: qsTr("Installing")

            BusyIndicator {
                id: busy
                objectName: "spinner"
                running: parent.visible
                anchors.fill: parent
                padding: 0
                // BusyIndicator has no role of its own: a screen reader hears the item around it,
                // a progress bar without a value (a control sets its own role over a declared one).
                Accessible.ignored: true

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
            keyboardFocus: pane.installer.keyboardFocus
            text: AppInfo.installToolsButton
            enabled: !pane.installer.askedForTools
            onClicked: {
                pane.installer.askedForTools = true
                pane.installer.installTools()
            }
        }
    }
}
