import QtQuick
import QtQuick.Controls
import Orvanta

// The newest 800 lines of the build's output: monospaced, selectable, rows built only for the
// part on screen. Follows the newest line whenever the number of lines changes, not when first
// shown.
Rectangle {
    id: view

    // The installer's log (a list model with a `line` role and a `count`).
    required property LogModel lines
    // Whether to show the newest line from the start too (by default the view starts at the top
    // and follows the output from its next line on).
    property bool startAtNewest: false
    readonly property int shownLimit: 800
    readonly property alias list: list

    color: Theme.textBackground
    radius: 6
    clip: true

    LogWindow {
        id: window
        source: view.lines
        limit: view.shownLimit
    }

    Connections {
        target: view.lines
        // Deferred: lines that arrive before the first layout would otherwise be missed.
        function onCountChanged() { deferredShowNewest.restart() }
    }
    // A zero timer rather than Qt.callLater, which qmllint 6.4 cannot tell from a property.
    Timer {
        id: deferredShowNewest
        interval: 0
        onTriggered: view.showNewest()
    }

    Component.onCompleted: if (startAtNewest) deferredShowNewest.restart()

    function showNewest() {
        if (list.count > 0) list.positionViewAtIndex(list.count - 1, ListView.End)
    }

    // Right-click copies the whole log, not only the rows on screen.
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: logMenu.popup()
    }
    Menu {
        id: logMenu
        MenuItem {
            objectName: "copyWholeLog"
            text: qsTr("Copy Log")
            onTriggered: Clipboard.setText(view.lines.text())
        }
    }

    ListView {
        id: list
        objectName: "logList"
        anchors.fill: parent
        anchors.margins: 6
        anchors.rightMargin: 0
        clip: true
        model: window
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: "Build log"

        // Shown for as long as there is anything to scroll, not only while scrolling.
        ScrollBar.vertical: ScrollBar {
            policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        delegate: TextEdit {
            required property int index
            required property string line

            objectName: "logRow" + index
            width: ListView.view.width - 6 - ListView.view.ScrollBar.vertical.width
            text: line
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            font: Theme.captionMonospaced
            color: Theme.foreground
            selectionColor: Theme.accent
            selectedTextColor: Theme.palette.highlightedText
            Accessible.role: Accessible.StaticText
            Accessible.name: line
        }
    }
}
