import QtQuick
import QtQuick.Controls

// A push button with room around its title (Fusion's own is tight; macOS's style keeps its own).
// Outside macOS it shows a focus ring while it has the keyboard, and Return or Enter press it
// then, rather than the pane's default button (macOS keeps those keys for the default button).
Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding + (Theme.mac ? 0 : 16))
    Accessible.role: Accessible.Button
    Accessible.name: text

    function takesReturn(event) {
        return !Theme.mac && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
    }
    Keys.onShortcutOverride: (event) => { event.accepted = takesReturn(event) }
    Keys.onPressed: (event) => {
        event.accepted = takesReturn(event)
        if (event.accepted) control.clicked()
    }

    FocusFrame {
        objectName: "focusFrame"
        visible: control.visualFocus && !Theme.mac
    }
}
