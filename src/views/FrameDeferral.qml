import QtQuick
import Orvanta

// Emits `due` once just before the next frame of `item`'s window is drawn (before its items are
// polished, so that what the work changes is laid out and drawn in that frame), however often
// `request()` is called until then, so that work asked for by every chunk of a loud build's
// output is done once per frame. When no frame is coming (the window or the item hidden), or
// the next `due` is more than a frame away, a timer emits it instead.
//
// Two `due`s are at least a frame apart (`frameGapMs`, about one frame of a 60 Hz display).
// Where frames are drawn as soon as they are asked for (offscreen, X11) they come faster than
// any screen shows them, and text changed for each of them would be laid out and drawn for
// nothing: a `due` that is not yet due waits for a timer, which then asks for the frame that
// does its work, rather than asking for frames that come too soon to do it.
//
// Where `loudGapMs` is set longer than a frame, work asked for again within that time of its
// last `due` is loud (text it shows, such as a loud build's output, would change faster than
// anyone reads it): it is done in the first frame that comes that long after the last `due`, a
// few times a second. Such a frame is mostly one drawn for what changes with it (a loud build's
// step and bar); only when none has come within `loudGapMs` more does it ask for one of its
// own. Asked for after a longer pause, it is done at the next frame again. The pause is timed
// from the `due`, not from the frame that shows its work, so a machine that draws slowly does
// not turn loud output quiet.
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
        schedule()
    }

    function nextDue() {
        return lastDue + (loud ? loudGapMs : frameGapMs)
    }

    // The timer's steps are the animation timer's, a frame long: a `due` that comes that
    // little before its time is not held back for another one.
    readonly property int slackMs: 2

    function onScreen() {
        const window = item.Window.window
        return window !== null && window.visible && item.visible
    }

    // Loud work on screen waits for a frame drawn for something else, up to `loudGapMs` past
    // its time, before the timer asks for a frame of its own.
    function timerDeadline() {
        return nextDue() + (loud && onScreen() ? loudGapMs : 0)
    }

    // The frame that does the work when it is due; until then, or without frames, the timer.
    function schedule() {
        const wait = timerDeadline() - Date.now()
        if (wait > slackMs || !onScreen()) {
            timer.interval = Math.max(0, wait)
            timer.start()
        } else {
            item.Window.window.update()
        }
    }

    function timerDue() {
        if (!pending) return
        if (Date.now() + slackMs < timerDeadline()) return schedule()
        if (onScreen()) item.Window.window.update()
        else emitDue()
    }

    // Any frame, also one drawn for something else: the work is done there once it is due.
    function frameDue() {
        if (!pending) return
        if (Date.now() + slackMs < nextDue()) {
            if (!timer.running) schedule()
            return
        }
        emitDue()
    }

    function emitDue() {
        timer.stop()
        pending = false
        lastDue = Date.now()
        due()
    }

    // Typed as QtObject: Qt 6.4 does not take this module's own C++ types as property types here.
    readonly property QtObject frames: FrameStart {
        window: deferral.item.Window.window
        onStarting: deferral.frameDue()
    }
    // A timer rather than Qt.callLater, which qmllint 6.4 cannot tell from a property.
    readonly property Timer timer: Timer {
        onTriggered: deferral.timerDue()
    }
}
