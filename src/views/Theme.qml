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
    // A file row's face: a shade of the text colour over the window.
    readonly property color rowBackground: blend(foreground, window, 0.08)
    // Text and links stand out at least 4.5:1, the focus ring 3:1, from the window and from
    // a file row's face, whatever the palette: a colour that falls short is moved towards
    // black or white until it does.
    readonly property color secondary: readable(blend(foreground, window, dark ? 0.55 : 0.5), 4.5)
    readonly property color link: readable(AppInfo.link, 4.5)
    readonly property color ring: readable(palette.highlight, 3)
    readonly property color accent: palette.highlight
    readonly property color green: dark ? "#30d158" : "#28a745"
    readonly property color orange: dark ? "#ff9f0a" : "#f08c00"

    function withAlpha(colour, alpha) {
        return Qt.rgba(colour.r, colour.g, colour.b, alpha)
    }

    // `colour` drawn at `alpha` over `under`, as one opaque colour.
    function blend(colour, under, alpha) {
        return Qt.rgba(colour.r * alpha + under.r * (1 - alpha), colour.g * alpha + under.g * (1 - alpha),
                       colour.b * alpha + under.b * (1 - alpha), 1)
    }

    function luminance(colour) {
        const linear = (value) => value <= 0.04045 ? value / 12.92 : Math.pow((value + 0.055) / 1.055, 2.4)
        return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b)
    }

    function contrast(one, other) {
        const a = luminance(one)
        const b = luminance(other)
        return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
    }

    // `colour`, or the nearest step of it towards black (on a light window) or white (on a
    // dark one) that stands out `ratio`:1 from both the window and a file row's face.
    function readable(colour, ratio) {
        const towards = dark ? Qt.rgba(1, 1, 1, 1) : Qt.rgba(0, 0, 0, 1)
        for (let step = 0; step <= 20; ++step) {
            const candidate = blend(towards, colour, step / 20)
            if (contrast(candidate, window) >= ratio && contrast(candidate, rowBackground) >= ratio)
                return candidate
        }
        return towards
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
