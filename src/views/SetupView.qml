import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanta

// The setup window's content: a header (icon, title, subtitle) above the one pane that the
// installer's phase selects. 560 points wide (wider in the proportion of a larger desktop font);
// as tall as the shown pane needs.
DesktopPane {
    id: root

    required property Installer installer
    property string version: AppInfo.version
    signal play()
    signal checkForUpdates()

    readonly property int phase: installer.phase.kind
    readonly property bool isReady: phase === Phase.Ready

    readonly property string title: isReady ? "Orvanta"
                                   : installer.needsDisc ? qsTr("Set up Orvanta") : qsTr("Updating Orvanta")
    readonly property string subtitle: isReady
        ? (version !== "" ? qsTr("Ready to play. Version %1.").arg(version) : qsTr("Ready to play."))
        : installer.needsDisc ? AppInfo.builtOnce
                              : qsTr("This version needs the game rebuilt. Your parks and saves are kept.")

    readonly property int columnWidth: Math.ceil(560 * Theme.textScale)

    implicitWidth: columnWidth
    width: columnWidth
    padding: 28
    contentWidth: columnWidth - 2 * 28
    contentHeight: column.implicitHeight
    font: Theme.body
    background: Rectangle { color: Theme.window }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 18

        RowLayout {
            objectName: "header"
            spacing: 14

            Image {
                objectName: "appIcon"
                source: AppInfo.icon
                sourceSize.width: 64
                sourceSize.height: 64
                Layout.preferredWidth: 64
                Layout.preferredHeight: 64
                Accessible.role: Accessible.Graphic
                Accessible.name: "Orvanta"
            }

            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true

                Label {
                    objectName: "title"
                    text: root.title
                    font: Theme.title2
                    color: Theme.foreground
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Label {
                    objectName: "subtitle"
                    text: root.subtitle
                    font: Theme.body
                    color: Theme.secondary
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        // The pane's file is loaded only when its phase comes, so that the first frame waits
        // only for the pane it shows, not for every pane's types.
        Loader {
            id: pane
            objectName: "pane"
            Layout.fillWidth: true

            readonly property string file: {
                switch (root.phase) {
                case Phase.NeedTools: return "NeedTools.qml"
                case Phase.Choose: return root.installer.ownFiles ? "Choose.qml" : "Download.qml"
                case Phase.Working: return "Working.qml"
                case Phase.Failed: return "Failed.qml"
                case Phase.Ready: return "Ready.qml"
                }
                return ""
            }

            onFileChanged: load()
            Component.onCompleted: load()

            function load() {
                if (file === "") {
                    source = ""
                } else if (file === "Ready.qml") {
                    setSource(Qt.resolvedUrl(file))
                } else if (file === "Failed.qml") {
                    setSource(Qt.resolvedUrl(file),
                              {installer: root.installer, why: root.installer.phase.message})
                } else {
                    setSource(Qt.resolvedUrl(file), {installer: root.installer})
                }
            }
        }
    }

    // A new failure while the failed pane shows changes its message in place.
    Binding {
        target: pane.item
        property: "why"
        value: root.installer.phase.message
        when: root.phase === Phase.Failed && pane.file === "Failed.qml" && pane.item !== null
    }
    Connections {
        target: pane.item
        ignoreUnknownSignals: true
        function onPlay() { root.play() }
        function onCheckForUpdates() { root.checkForUpdates() }
    }
}
