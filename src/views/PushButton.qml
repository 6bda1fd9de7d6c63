import QtQuick
import QtQuick.Controls

// A push button with room around its title (Fusion's own is tight; macOS's style keeps its own).
Button {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding + (Theme.mac ? 0 : 16))
    Accessible.role: Accessible.Button
    Accessible.name: text
}
