import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanta

// Shown while a build runs: the step, its progress, the time since the build started, the
// newest output line, the unfolding log and the way to cancel.
SetupPane {
    id: pane
    objectName: "working"

    // The build's state as shown. The installer publishes what a loud build changes a dozen
    // times a second; on screen it is taken at most once per frame, just before the frame is
    // drawn, so that the labels are laid out and the busy bar started or stopped once per frame
    // however often it changed. The newest output line, which nobody reads while lines keep
    // coming, is then taken only a few times a second (see FrameDeferral). Without frames (a
    // hidden window) a timer takes them.
    property string stepLine
    property bool hasFraction: false
    property real fraction: 0
    property string lastLine: " "
    // The progress in whole tens of percent, as a screen reader hears it.
    readonly property int tenths: Math.floor(Math.min(1, fraction) * 10 + 1e-9)

    function takeProgress() {
        // stepCount and stepIndex are numbers in QML, but qmllint 6.4 does not know their C++
        // type (qint64), so it cannot check these lines.
        stepLine = installer.stepCount < 1 // qmllint disable type
            ? installer.step
            : qsTr("Step %1 of %2: %3").arg(installer.stepIndex).arg(installer.stepCount).arg(installer.step)
        hasFraction = installer.hasFraction
        fraction = installer.fraction
    }

    function takeLastLine() {
        lastLine = installer.log.count > 0 ? installer.lastLine : " "
    }

    FrameDeferral {
        id: progressDeferral
        item: pane
        onDue: pane.takeProgress()
    }
    FrameDeferral {
        id: lineDeferral
        item: pane
        loudGapMs: 100
        onDue: pane.takeLastLine()
    }
    Connections {
        target: pane.installer
        function onProgressChanged() {
            progressDeferral.request()
            lineDeferral.request()
        }
    }

    // The moment of the latest tick of the one-second schedule anchored at installer.started.
    property date now: new Date()

    // The time from installer.started to `moment` as "%d:%02d" (minutes are not folded into hours).
    function elapsed(moment) {
        const seconds = Math.max(0, Math.floor((moment.getTime() - installer.started.getTime()) / 1000))
        const rest = seconds % 60
        return Math.floor(seconds / 60) + ":" + (rest < 10 ? "0" : "") + rest
    }

    function tick() {
        now = new Date()
        const intoSecond = (now.getTime() - installer.started.getTime()) % 1000
        ticker.interval = intoSecond < 0 ? -intoSecond : 1000 - intoSecond
        ticker.restart()
    }

    Component.onCompleted: {
        takeProgress()
        takeLastLine()
        tick()
    }
    Connections {
        target: pane.installer
        function onStartedChanged() { pane.tick() }
    }
    Timer {
        id: ticker
        onTriggered: pane.tick()
    }

    spacing: 12
    message: stepLabel

    RowLayout {
        Layout.fillWidth: true

        Label {
            id: stepLabel
            objectName: "stepLine"
            text: pane.stepLine
            font: Theme.headline
            color: Theme.foreground
            elide: Text.ElideRight
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            // Spoken again whenever it changes while it has the focus (it takes it when the pane
            // appears for a screen reader): with the progress in whole tens of percent, that is
            // at most ten times a build.
            Accessible.name: pane.hasFraction ? qsTr("%1, %2%").arg(text).arg(pane.tenths * 10) : text
        }
        Label {
            objectName: "elapsed"
            text: pane.elapsed(pane.now)
            font: Theme.body
            color: Theme.secondary
            horizontalAlignment: Text.AlignRight
            // Room for the widest time, so that the step line does not move as digits change.
            Layout.minimumWidth: widest.width
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Elapsed time %1").arg(text)
            TextMetrics { id: widest; font: Theme.body; text: "00:00" }
        }
    }

    ProgressBar {
        id: progress
        objectName: "progress"
        Layout.fillWidth: true
        // No figure for the step. The control is told so on macOS only, where its own busy bar
        // is drawn; elsewhere the segment below is, and the style's busy bar (hidden under it)
        // would go on moving its stripes and drawing frames nobody sees.
        readonly property bool busy: !pane.hasFraction
        indeterminate: busy && Theme.mac
        // In whole pixels of the fill: a figure that moves the fill by less draws nothing anew.
        value: busy ? 0
             : availableWidth > 0 ? Math.round(Math.min(1, pane.fraction) * availableWidth) / availableWidth
             : pane.fraction
        Accessible.role: Accessible.ProgressBar
        Accessible.name: busy ? qsTr("Build progress") : qsTr("Build progress %1%").arg(pane.tenths * 10)

        // Fusion draws an indeterminate bar full (with faint moving stripes), which reads as
        // done: here a short segment slides to and fro over the empty track instead.
        readonly property bool sliding: busy && !Theme.mac
        Binding {
            target: progress.contentItem
            property: "opacity"
            value: 0
            when: progress.sliding
        }
        Item {
            id: track
            objectName: "busySegment"
            x: progress.leftPadding
            y: progress.topPadding
            width: progress.availableWidth
            height: progress.availableHeight
            visible: progress.sliding
            clip: true

            // Away from both ends, so that even a still picture does not read as a fraction.
            Rectangle {
                id: segment
                readonly property real middle: (track.width - width) / 2
                x: middle
                width: Math.round(track.width / 4)
                height: track.height
                radius: 2
                border.color: Qt.darker(Theme.accent, 1.4)
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.lighter(Theme.accent, 1.2) }
                    GradientStop { position: 1; color: Theme.accent }
                }
                SequentialAnimation on x {
                    loops: Animation.Infinite
                    running: track.visible && track.width > 0
                    NumberAnimation { from: segment.middle; to: track.width - segment.width; duration: 600; easing.type: Easing.OutSine }
                    NumberAnimation { from: track.width - segment.width; to: 0; duration: 1200; easing.type: Easing.InOutSine }
                    NumberAnimation { from: 0; to: segment.middle; duration: 600; easing.type: Easing.InSine }
                }
            }
        }
    }

    Label {
        objectName: "lastLine"
        text: pane.lastLine
        font: Theme.captionMonospaced
        color: Theme.secondary
        elide: Text.ElideRight
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        textFormat: Text.PlainText
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: text.trim() === ""
    }

    ColumnLayout {
        spacing: 6
        Layout.fillWidth: true

        AbstractButton {
            id: disclosure
            objectName: "details"
            // Unfolded exactly while installer.showDetails is true; the user's toggle sets it.
            readonly property bool expanded: pane.installer.showDetails
            text: qsTr("Details")
            // A screen reader hears it as a check box, checked while unfolded (Qt 6.4's
            // accessibility has no expanded state for Qt Quick, and a checkable button reads as
            // a check box whatever role it declares).
            checkable: true
            Binding on checked { value: disclosure.expanded }
            // As a push button: the focus from Tab only, and Space only while the ring shows.
            readonly property bool ringShown: activeFocus && pane.installer.keyboardFocus && !Theme.mac
            focusPolicy: Qt.TabFocus
            Keys.onSpacePressed: (event) => { event.accepted = !ringShown && !Theme.mac }
            Accessible.name: text
            onClicked: pane.installer.showDetails = !expanded

            FocusFrame { visible: disclosure.ringShown }

            contentItem: Row {
                spacing: 6
                Label {
                    text: "▸"
                    rotation: disclosure.expanded ? 90 : 0
                    color: Theme.secondary
                    font: Theme.body
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                }
                Label {
                    text: disclosure.text
                    font.pixelSize: Theme.body.pixelSize
                    font.underline: disclosure.ringShown
                    color: Theme.foreground
                    Accessible.ignored: true
                }
            }
        }
        // Made anew each time the details unfold, as a disclosure's content is: the log then
        // shows from its top and follows the output from the next line on. Folded, it costs
        // nothing. The component stays unbound (Qt 6.4's Loader cannot make a bound one), and
        // the linter of 6.4 calls its reference to the pane unqualified.
        Loader {
            active: pane.installer.showDetails
            visible: active
            Layout.fillWidth: true
            Layout.preferredHeight: 180
            sourceComponent: LogView {
                objectName: "logView"
                lines: pane.installer.log // qmllint disable unqualified
                pacedRows: true
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true

        Label {
            objectName: "meanwhile"
            text: AppInfo.freeMeanwhile
            font: Theme.callout
            color: Theme.secondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item { Layout.fillWidth: true }
        PushButton {
            objectName: "cancel"
            keyboardFocus: pane.installer.keyboardFocus
            text: qsTr("Cancel")
            onClicked: pane.installer.cancel()
        }
    }
}
