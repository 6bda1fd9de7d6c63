import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Orvanta

// One slot for an input file: whether it is there, where to get it, and the two ways to supply
// it, the open-file dialog and a drop. The file and the interaction state (which row's dialog is
// up, which row a drag is over) live in the installer; the row shows `file` and reports a newly
// supplied location through `chosen`, for the pane to store.
Item {
    id: row

    required property Installer installer
    // The row's key in installer.picking and installer.dropTarget.
    required property string rowId
    // The installer's file for this row.
    required property url file
    required property string title
    required property string expected
    required property var nameFilters
    required property string source
    required property url link

    readonly property bool empty: String(file) === ""
    readonly property string fileName: {
        const path = decodeURIComponent(String(file))
        return path.substring(path.lastIndexOf("/") + 1)
    }
    readonly property bool picking: installer.picking === rowId
    readonly property bool dropping: installer.dropTarget === rowId

    // The user picked or dropped the file at `location`, a file location made by FileLocation.
    signal chosen(url location)

    function setPicking(on) { installer.picking = on ? rowId : "" }
    // A row that stops being the target never clears another row's claim.
    function setDropping(on) {
        if (on)
            installer.dropTarget = rowId
        else if (installer.dropTarget === rowId)
            installer.dropTarget = ""
    }

    // A row that goes while its dialog is up or a drag is over it leaves no claim behind.
    Component.onDestruction: {
        if (picking) setPicking(false)
        setDropping(false)
    }

    // A screen reader reads the row as one group: its title, then whether the file is there.
    Accessible.role: Accessible.Grouping
    Accessible.name: title
    Accessible.description: empty ? qsTr("Not chosen") : fileName

    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 24

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        radius: 10
        color: row.dropping ? Theme.withAlpha(Theme.accent, 0.15) : Theme.rowBackground
        border.width: 2
        border.color: row.dropping ? Theme.accent : "transparent"
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        IconImage {
            objectName: "statusIcon"
            source: row.empty ? "icons/doc.badge.plus.svg" : "icons/checkmark.circle.fill.svg"
            color: row.empty ? Theme.secondary : Theme.green
            sourceSize.width: 22
            sourceSize.height: 22
            Layout.preferredWidth: 28
            Layout.preferredHeight: 22
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: Image.AlignHCenter
            Accessible.role: Accessible.Graphic
            Accessible.name: row.empty ? qsTr("Missing") : qsTr("Chosen")
        }

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true

            Label {
                objectName: "title"
                text: row.title
                font: Theme.headline
                color: Theme.foreground
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            RowLayout {
                visible: row.empty
                spacing: 4

                Label {
                    objectName: "expected"
                    text: qsTr("%1, from").arg(row.expected)
                    font: Theme.callout
                    color: Theme.secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                // A link to the download page, opened in the default web browser.
                Item {
                    id: sourceLink
                    objectName: "link"
                    readonly property alias text: linkText.text
                    implicitWidth: linkText.implicitWidth
                    implicitHeight: linkText.implicitHeight
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Link
                    Accessible.name: row.source
                    Accessible.description: String(row.link)
                    Accessible.focusable: true
                    Accessible.onPressAction: open()
                    // Shown and answering the keyboard while the keyboard put the focus here.
                    readonly property bool ringShown: activeFocus && row.installer.keyboardFocus && !Theme.mac
                    // Return opens the link that shows the focus, not the pane's default button.
                    function takesKey(event) {
                        if (event.key === Qt.Key_Space) return ringShown || Theme.mac
                        return ringShown && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                    }
                    Keys.onShortcutOverride: (event) => { event.accepted = takesKey(event) }
                    Keys.onPressed: (event) => {
                        event.accepted = takesKey(event)
                        if (event.accepted) open()
                    }

                    function open() { Qt.openUrlExternally(row.link) }

                    Text {
                        id: linkText
                        text: row.source
                        font.pixelSize: Theme.callout.pixelSize
                        font.underline: linkArea.containsMouse || sourceLink.ringShown
                        color: Theme.link
                    }
                    FocusFrame { visible: sourceLink.ringShown }
                    MouseArea {
                        id: linkArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: sourceLink.open()
                    }
                }
            }

            Label {
                objectName: "fileName"
                visible: !row.empty
                text: row.fileName
                font: Theme.callout
                color: Theme.foreground
                elide: Text.ElideMiddle
                maximumLineCount: 1
                wrapMode: Text.NoWrap
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        PushButton {
            objectName: "chooseButton"
            keyboardFocus: row.installer.keyboardFocus
            text: row.empty ? qsTr("Choose…") : qsTr("Change…")
            Accessible.name: row.empty ? qsTr("Choose… %1").arg(row.title) : qsTr("Change… %1").arg(row.title)
            onClicked: row.setPicking(true)
        }
    }

    FilePicker {
        id: picker
        objectName: "picker"
        active: row.picking
        title: row.title
        nameFilters: row.nameFilters
        window: row.Window.window
        onPicked: (location) => row.chosen(location)
        onClosed: row.setPicking(false)
    }

    // A drag whose first item is a file on this computer; any other (a web address) is refused:
    // the row does not light up and a drop fills nothing.
    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: (drag) => {
            drag.accepted = drag.hasUrls && drag.urls.length > 0 && FileLocation.isFile(drag.urls[0])
            if (drag.accepted) row.setDropping(true)
        }
        onExited: row.setDropping(false)
        onDropped: (drop) => {
            row.setDropping(false)
            if (drop.hasUrls && drop.urls.length > 0 && FileLocation.isFile(drop.urls[0]))
                row.chosen(FileLocation.fromUrl(drop.urls[0]))
            drop.accept(Qt.CopyAction)
        }
    }
}
