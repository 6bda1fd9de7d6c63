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
                                   : installer.needsDisc ? "Set up Orvanta" : "Updating Orvanta"
    readonly property string subtitle: isReady
        ? (version !== "" ? "Ready to play. Version " + version + "." : "Ready to play.")
        : installer.needsDisc ? "The game is built on this Mac, once, before its first run."
                              : "This version needs the game rebuilt. Your parks and saves are kept."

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

        Loader {
            id: pane
            objectName: "pane"
            Layout.fillWidth: true
            sourceComponent: {
                switch (root.phase) {
                case Phase.NeedTools: return needTools
                case Phase.Choose: return root.installer.ownFiles ? choose : download
                case Phase.Working: return working
                case Phase.Failed: return failed
                case Phase.Ready: return ready
                }
                return null
            }
        }
    }

    // The panes reach this view's installer and actions. Qt 6.4's Loader cannot make components
    // bound to their file (pragma ComponentBehavior: Bound), so these stay unbound, and qmllint
    // 6.4 calls every such outward reference unqualified.
    // qmllint disable unqualified
    Component { id: needTools; NeedTools { installer: root.installer } }
    Component { id: choose; Choose { installer: root.installer } }
    Component { id: download; Download { installer: root.installer } }
    Component { id: working; Working { installer: root.installer } }
    Component { id: failed; Failed { installer: root.installer; why: root.installer.phase.message } }
    Component {
        id: ready
        Ready {
            onPlay: root.play()
            onCheckForUpdates: root.checkForUpdates()
        }
    }
    // qmllint enable unqualified
}
