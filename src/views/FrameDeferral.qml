import QtQuick

// Emits `due` once just before the next frame of `item`'s window is drawn, however often
// `request()` is called until then, so that work asked for by every chunk of a loud build's
// output is done once per frame. When no frame is coming (the window or the item hidden), or
// the next `due` is more than a frame away, a timer emits it instead.
//
// Two `due`s are at least a frame apart (`frameGapMs`, about one frame of a 60 Hz display).
// Where frames are drawn as soon as they are asked for (offscreen, X11) they come faster than
// any screen shows them, and text changed for each of them would be laid out and drawn for
// nothing; a frame that comes too soon asks for the next one instead, so that frames keep their
// pace.
//
// Where `loudGapMs` is set longer than a frame, work asked for again within that time of its
// last `due` is loud (text it shows, such as a loud build's output, would change faster than
// anyone reads it): it is done that long after the last `due`, a few times a second. Asked for
// after a longer pause, it is done at the next frame again. The pause is timed from the `due`,
// not from the frame that shows its work, so a machine that draws slowly does not turn loud
// output quiet.
QtObject {
    id: deferral

    required property Item item
    readonly property int frameGapMs: 16
    property int loudGapMs: frameGapMs
    // Asked for again within `loudGapMs` of the last `due`.
    property bool loud: false
    // Asked for and not yet due.
    property bool pending: false
    // When `due` was last emitted (ms since the epoch).
    property double lastDue: 0

    signal due()

    function request() {
        if (pending) return
        pending = true
        loud = Date.now() < lastDue + loudGapMs
        askForFrame()
    }

    function nextDue() {
        return lastDue + (loud ? loudGapMs : frameGapMs)
    }

    function askForFrame() {
        const window = item.Window.window
        const wait = nextDue() - Date.now()
        if (window && window.visible && item.visible && wait <= frameGapMs) {
            window.update()
        } else {
            timer.interval = Math.max(0, wait)
            timer.start()
        }
    }

    function emitDue() {
        if (!pending) return
        if (Date.now() < nextDue()) return askForFrame()
        pending = false
        lastDue = Date.now()
        due()
    }

    readonly property Connections frames: Connections {
        target: deferral.item.Window.window
        function onAfterAnimating() { deferral.emitDue() }
    }
    // A timer rather than Qt.callLater, which qmllint 6.4 cannot tell from a property.
    readonly property Timer timer: Timer {
        onTriggered: deferral.emitDue()
    }
}
