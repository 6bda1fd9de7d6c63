import QtQuick

// The pane's default button: drawn highlighted, and pressed by Return or Enter while enabled
// (outside macOS, only while no other button shows the focus ring: that one takes them).
PushButton {
    id: control

    highlighted: true
    Accessible.defaultButton: true

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: control.enabled && control.visible
        onActivated: control.clicked()
    }
}
