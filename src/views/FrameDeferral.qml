import QtQuick

// Emits `due` once just before the next frame of `item`'s window is drawn, however often
// `request()` is called until then, so that work asked for by every chunk of a loud build's
// output is done once per frame. When no frame is coming (the window or the item hidden), a
// timer emits it instead, on the event loop's next pass or once the least gap (below) is over.
//
// Two `due`s are at least `leastGapMs` apart: about one frame of a 60 Hz display. Where frames
// are drawn as soon as they are asked for (offscreen, X11) they come faster than any screen
// shows them, and text changed for each of them would be laid out and drawn for nothing; a
// frame that comes too soon asks for the next one instead, so that frames keep their pace.
QtObject {
    id: deferral

    required property Item item
    property int leastGapMs: 16
    // Asked for and not yet due.
    property bool pending: false
    // When `due` was last emitted (ms since the epoch).
    property double lastDue: 0

    signal due()

    function request() {
        if (pending) return
        pending = true
        askForFrame()
    }

    function askForFrame() {
        const window = item.Window.window
        if (window && window.visible && item.visible) {
            window.update()
        } else {
            timer.interval = Math.max(0, lastDue + leastGapMs - Date.now())
            timer.start()
        }
    }

    function emitDue() {
        if (!pending) return
        if (Date.now() < lastDue + leastGapMs) return askForFrame()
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
