import QtQuick

// The pane's default button: drawn highlighted, and pressed by Return or Enter while enabled.
PushButton {
    id: control

    highlighted: true

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: control.enabled && control.visible
        onActivated: control.clicked()
    }
}
