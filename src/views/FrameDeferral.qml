import QtQuick

// Emits `due` once just before the next frame of `item`'s window is drawn, however often
// `request()` is called until then, so that work asked for by every chunk of a loud build's
// output is done once per frame. When no frame is coming (the window or the item hidden), a
// zero timer emits it on the event loop's next pass instead.
QtObject {
    id: deferral

    required property Item item
    // Asked for and not yet due.
    property bool pending: false

    signal due()

    function request() {
        if (pending) return
        pending = true
        const window = item.Window.window
        if (window && window.visible && item.visible) window.update()
        else timer.start()
    }

    function emitDue() {
        if (!pending) return
        pending = false
        due()
    }

    readonly property Connections frames: Connections {
        target: deferral.item.Window.window
        function onAfterAnimating() { deferral.emitDue() }
    }
    // A zero timer rather than Qt.callLater, which qmllint 6.4 cannot tell from a property.
    readonly property Timer timer: Timer {
        interval: 0
        onTriggered: deferral.emitDue()
    }
}
