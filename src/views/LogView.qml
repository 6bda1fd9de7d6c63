import QtQuick
import QtQuick.Controls
import Orvanta

// The newest 800 lines of the build's output: monospaced, selectable, rows built only for the
// part on screen. Follows the newest line whenever the number of lines changes, not when first
// shown, and at most once per frame however often lines arrive (three times a second while they
// scroll by faster than anyone reads them).
//
// It takes the focus from Tab and from a click, and shows it with a ring. The focused text's
// Select All and Copy (the Edit menu's) select every shown row and copy what is selected: all of
// it, or the part of a row that was dragged over.
FocusScope {
    id: view

    // The installer's log (a list model with a `line` role and a `count`).
    required property LogModel lines
    // Whether to show the newest line from the start too (by default the view starts at the top
    // and follows the output from its next line on).
    property bool startAtNewest: false
    // Whether new lines join the rows only when the view follows them (at most three times a
    // second while they keep coming) rather than at each batch: a growing log's rows, wrapped
    // to the view's width, are otherwise laid out anew for every batch a loud build publishes.
    property bool pacedRows: false
    readonly property int shownLimit: 800
    readonly property alias list: list
    // Rows are given new lines only while they can be seen: folded away or in a hidden window,
    // a loud build would otherwise have them laid out for every chunk of output.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
    // Lines came while the view was not on screen: it follows them once it is.
    property bool followWhenShown: false
    // The text selection, which like the scroll position belongs to the text area: every shown
    // row (Select All), or the text dragged over in one row. A press in the log drops it.
    property bool allSelected: false
    property string rowSelection
    // The rows' editors drop their selections.
    signal selectionDropped()

    activeFocusOnTab: true
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Build log")

    function selectAll() {
        dropSelection()
        allSelected = true
    }

    function copy() {
        if (allSelected)
            Clipboard.setText(tail.text())
        else if (rowSelection !== "")
            Clipboard.setText(rowSelection)
    }

    // A press anywhere in the log: it takes the focus, and a new selection begins.
    function takePress() {
        forceActiveFocus(Qt.MouseFocusReason)
        dropSelection()
    }

    function dropSelection() {
        allSelected = false
        rowSelection = ""
        selectionDropped()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.textBackground
        radius: 6
    }
    FocusFrame {
        visible: view.activeFocus
    }

    LogTailModel {
        id: tail
        source: view.lines
        limit: view.shownLimit
        paced: view.pacedRows
        onRowsPending: view.followNewest()
        // Rows that get new lines in place take them once per frame, on screen (see showNewest).
        onTextPending: view.followNewest()
    }

    Connections {
        target: view.lines
        function onCountChanged() { view.followNewest() }
    }
    // The view follows just before a frame is synchronised, after the layout of the rows that
    // came.
    FrameDeferral {
        id: follow
        item: view
        loudGapMs: 300
        onDue: view.showNewest()
    }

    Component.onCompleted: if (startAtNewest) followNewest()
    onOnScreenChanged: if (onScreen && followWhenShown) followNewest()

    // Deferred: lines that arrive before the first layout would otherwise be missed.
    function followNewest() {
        followWhenShown = !onScreen
        if (onScreen) follow.request()
    }

    function showNewest() {
        tail.takeRows()
        tail.announceText()
        list.forceLayout() // the rows' new heights, before the position is taken from them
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
        model: tail
        reuseItems: true
        // Rows only for the part on screen: while a loud build runs, every row built is laid
        // out anew for each frame's lines, and rows kept beyond the edges are never seen.
        cacheBuffer: 0
        boundsBehavior: Flickable.StopAtBounds

        // A press between or below the rows (on a row, its editor takes it).
        TapHandler {
            gesturePolicy: TapHandler.DragThreshold
            onPressedChanged: if (pressed) view.takePress()
        }

        // Shown for as long as there is anything to scroll, not only while scrolling.
        ScrollBar.vertical: ScrollBar {
            policy: size < 1.0 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        // A row is plain text; the row under the pointer, or holding a selection, gets a
        // read-only editor over it, through which its text is selected and copied. One editor
        // at a time instead of one per row. The rows reach the view's selection: made bound to
        // this file (pragma ComponentBehavior: Bound), Qt 6.4's rows no longer get their editors
        // on hover, so they stay unbound, and the linter of 6.4 calls every such outward
        // reference unqualified.
        // qmllint disable unqualified
        delegate: Text {
            id: row

            required property int index
            required property string line
            // What the row's editor is: read-only, its text selected with the mouse.
            readonly property bool readOnly: true
            readonly property bool selectByMouse: true
            // The editor stays while it has the keyboard or a selection.
            property bool editorHeld: false

            objectName: "logRow" + index
            width: ListView.view.width - 6 - ListView.view.ScrollBar.vertical.width
            text: line
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.captionMonospaced
            color: editor.item ? "transparent"
                 : view.allSelected ? Theme.palette.highlightedText : Theme.foreground
            Accessible.role: Accessible.StaticText
            Accessible.name: line

            ListView.onPooled: if (editorHeld) view.rowSelection = ""
            ListView.onReused: editorHeld = false

            Rectangle {
                anchors.fill: parent
                z: -1
                visible: view.allSelected
                color: Theme.accent
            }

            HoverHandler {
                id: hover
            }
            // The editor's text and its watch on the selection are set up when it is loaded, so
            // that a row that is only read carries no binding or connection for them.
            Loader {
                id: editor
                anchors.fill: parent
                active: hover.hovered || row.editorHeld
                // The log, not the row, takes the focus (see takePress).
                sourceComponent: TextEdit {
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    activeFocusOnPress: false
                    font: Theme.captionMonospaced
                    selectionColor: Theme.accent
                    selectedTextColor: Theme.palette.highlightedText

                    // Before the editor starts its selection.
                    TapHandler {
                        gesturePolicy: TapHandler.DragThreshold
                        onPressedChanged: if (pressed) view.takePress()
                    }
                }
                onLoaded: {
                    const edit = editor.item as TextEdit
                    edit.text = Qt.binding(() => row.line)
                    edit.color = Qt.binding(() => view.allSelected ? Theme.palette.highlightedText
                                                                   : Theme.foreground)
                    // Connected to the row, so the connections end with it.
                    edit.selectedTextChanged.connect(row, row.holdEditor)
                    view.selectionDropped.connect(row, row.dropSelection)
                }
            }

            function holdEditor() {
                const edit = editor.item as TextEdit
                editorHeld = edit !== null && edit.selectedText.length > 0
                if (editorHeld) view.rowSelection = edit.selectedText
            }

            function dropSelection() {
                const edit = editor.item as TextEdit
                if (edit !== null) edit.deselect()
            }
        }
        // qmllint enable unqualified
    }
}
