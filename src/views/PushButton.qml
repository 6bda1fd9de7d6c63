import QtQuick
import QtQuick.Controls

// A push button with room around its title (Fusion's own is tight; macOS's style keeps its own).
// It takes the focus from the keyboard only, never from a click. Outside macOS it shows a focus
// ring while it has the focus and the keyboard put it there (`keyboardFocus`: no click since),
// and only then do Return, Enter and Space press it; Return and Enter go to the pane's default
// button otherwise (macOS keeps those keys for the default button and draws its own ring).
Button {
    id: control

    // The keyboard moved the focus last (the installer's keyboardFocus), not a click.
    required property bool keyboardFocus
    readonly property bool ringShown: activeFocus && keyboardFocus && !Theme.mac

    focusPolicy: Qt.TabFocus
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding + (Theme.mac ? 0 : 16))
    Accessible.role: Accessible.Button
    Accessible.name: text
    // Qt 6.4's Qt Quick items never report themselves disabled to assistive technology: a
    // screen reader hears it in the description instead.
    Accessible.description: enabled ? "" : qsTr("Unavailable")

    function takesReturn(event) {
        return ringShown && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
    }
    Keys.onShortcutOverride: (event) => { event.accepted = takesReturn(event) }
    Keys.onPressed: (event) => {
        if (takesReturn(event)) {
            event.accepted = true
            control.clicked()
        } else {
            // Space presses the button only while it shows that it has the focus.
            event.accepted = event.key === Qt.Key_Space && !ringShown && !Theme.mac
        }
    }

    FocusFrame { visible: control.ringShown }
}
