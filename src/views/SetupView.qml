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

                // The heading as a screen reader hears it: a Label gives itself the role of
                // plain text once accessibility is on, whatever it declares, so the role sits on
                // an item around it.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: title.implicitHeight
                    Accessible.role: Accessible.Heading
                    Accessible.name: title.text

                    Label {
                        id: title
                        objectName: "title"
                        width: parent.width
                        text: root.title
                        font: Theme.title2
                        color: Theme.foreground
                        wrapMode: Text.Wrap
                        Accessible.ignored: true
                    }
                }
                Label {
                    id: subtitle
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

        // The pane for the phase; while the files are chosen, ownFiles picks the player's own
        // files or the download. While the launch still decides, no pane shows and none takes a
        // click or a key.
        Loader {
            id: pane
            objectName: "pane"
            visible: !root.installer.deciding
            Layout.fillWidth: true
            // A screen reader speaks the new pane's message: it takes the focus.
            onLoaded: if (AppInfo.screenReader) root.focusMessage()
            sourceComponent: {
                switch (root.phase) {
                case Phase.NeedTools: return needToolsPane
                case Phase.Choose: return root.installer.ownFiles ? choosePane : downloadPane
                case Phase.Working: return workingPane
                case Phase.Failed: return failedPane
                case Phase.Ready: return readyPane
                }
                return null
            }
        }
    }

    // One component per pane; every pane's type loads with this view. The panes reach this
    // view's installer: Qt 6.4's Loader cannot make components bound to their file (pragma
    // ComponentBehavior: Bound), so these stay unbound, and qmllint 6.4 calls every such outward
    // reference unqualified.
    // qmllint disable unqualified
    Component { id: needToolsPane; NeedTools { installer: root.installer } }
    Component { id: choosePane; Choose { installer: root.installer } }
    Component { id: downloadPane; Download { installer: root.installer } }
    Component { id: workingPane; Working { installer: root.installer } }
    // A new failure while the failed pane shows changes its message in place.
    Component {
        id: failedPane
        Failed { installer: root.installer; why: root.installer.phase.message }
    }
    Component { id: readyPane; Ready { installer: root.installer } }
    // qmllint enable unqualified

    function focusMessage() {
        const shown = pane.item as SetupPane
        if (shown) (shown.message ?? subtitle).forceActiveFocus()
    }

    // Whether the keyboard moved the focus since the last click: only then do the focused
    // control's ring and its claim on Return show.
    NavigationWatch {
        window: root.Window.window
        onKeyboardMoved: root.installer.keyboardFocus = true
        onPointerPressed: if (root.installer.keyboardFocus) root.installer.keyboardFocus = false
    }

    Connections {
        target: pane.item as SetupPane
        function onPlay() { root.play() }
        function onCheckForUpdates() { root.checkForUpdates() }
    }
}
