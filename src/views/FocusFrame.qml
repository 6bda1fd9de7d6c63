import QtQuick

// The keyboard focus made visible: a ring in the accent colour just outside its parent. Shown
// by the parent while it has the keyboard (its `visualFocus`); macOS's style draws its own.
Rectangle {
    readonly property real gap: 2

    anchors.fill: parent
    anchors.margins: -(gap + border.width)
    color: "transparent"
    radius: 4
    border.width: 2
    border.color: Theme.withAlpha(Theme.accent, 0.8)
}
