import QtQuick
import QtQuick.Controls

// The root of a window's content. Its controls take every colour from the desktop's palette (the
// application palette), in all three colour groups, and follow it when the desktop changes it:
// left alone, the controls' style keeps a palette of its own (Fusion's light one), and a dark
// desktop would get light buttons in a dark window. macOS's own style follows the system itself.
Pane {
    id: root

    readonly property var desktopGroups: ({
        active: activePalette,
        inactive: inactivePalette,
        disabled: disabledPalette
    })
    readonly property var desktopRoles: ["window", "windowText", "base", "alternateBase", "text",
        "button", "buttonText", "light", "midlight", "mid", "dark", "shadow", "highlight",
        "highlightedText", "placeholderText"]

    SystemPalette { id: activePalette; colorGroup: SystemPalette.Active }
    SystemPalette { id: inactivePalette; colorGroup: SystemPalette.Inactive }
    SystemPalette { id: disabledPalette; colorGroup: SystemPalette.Disabled }

    Component.onCompleted: {
        if (Theme.mac) return
        for (const group in desktopGroups) {
            for (const role of desktopRoles)
                palette[group][role] = Qt.binding(() => desktopGroups[group][role])
        }
    }
}
