import QtQuick

// The keyboard focus made visible: a ring in the ring colour just outside its parent. Shown
// by the parent while it has the focus (for a control, while the keyboard put it there); macOS's
// style draws its own.
Rectangle {
    readonly property real gap: 2

    objectName: "focusFrame"
    anchors.fill: parent
    anchors.margins: -(gap + border.width)
    color: "transparent"
    radius: 4
    border.width: 2
    border.color: Theme.ring
}
