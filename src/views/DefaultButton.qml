import QtQuick
import QtQuick.Controls

// The pane's default button: drawn highlighted, and pressed by Return or Enter while enabled.
Button {
    id: control

    highlighted: true
    Accessible.name: text
    Accessible.role: Accessible.Button

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: control.enabled && control.visible
        onActivated: control.clicked()
    }
}
