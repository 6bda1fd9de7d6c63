pragma Singleton
import QtQuick
import Orvanta

// The platform's text styles and colours in one place. Colours follow the system palette, so
// the views follow the system's light or dark appearance.
QtObject {
    id: theme

    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property bool mac: Qt.platform.os === "osx" || Qt.platform.os === "macos"
    readonly property bool dark: palette.window.hslLightness < 0.5

    readonly property color window: palette.window
    readonly property color textBackground: palette.base
    readonly property color foreground: palette.windowText
    readonly property color secondary: withAlpha(foreground, dark ? 0.55 : 0.5)
    readonly property color accent: palette.highlight
    readonly property color green: dark ? "#30d158" : "#28a745"
    readonly property color orange: dark ? "#ff9f0a" : "#f08c00"

    function withAlpha(colour, alpha) {
        return Qt.rgba(colour.r, colour.g, colour.b, alpha)
    }

    // Text styles, in points. They follow the desktop's font: the body style is the application
    // font's size, but never below the 13 points these views were drawn at, and every other
    // style keeps its proportion to the body. `textScale` is that growth (see AppInfo), for the
    // lengths that must grow with the text too (the column's width). macOS keeps its fixed text
    // styles. ViewStartup::loadFonts() loads `title2` and `body` ahead of the first frame, made as
    // here.
    readonly property real textScale: AppInfo.textScale
    function scaled(points) { return Math.round(points * textScale) }

    readonly property font title2: Qt.font({ pixelSize: scaled(17), weight: Font.DemiBold })
    readonly property font headline: Qt.font({ pixelSize: scaled(13), weight: Font.DemiBold })
    readonly property font body: Qt.font({ pixelSize: scaled(13) })
    readonly property font callout: Qt.font({ pixelSize: scaled(12) })
    readonly property font captionMonospaced: Qt.font({ family: AppInfo.monospaceFamily, pixelSize: scaled(11) })
    readonly property font largeControl: Qt.font({ pixelSize: scaled(15) })

    // Where the two input files can be downloaded.
    readonly property url discImagePage: "https://archive.org/details/orvanta-disc-image"
    readonly property url patchPage: "https://www.moddb.com/games/orvanta/downloads/orvanta-20-patch"
}
