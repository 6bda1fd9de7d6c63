import QtQuick
import QtQuick.Layouts
import Orvanta

// What every pane of the setup view is: a column below the header, drawn from the installer that
// the view hands it. What a pane asks for beyond the installer are its signals, which the view
// passes on to the window; only the ready pane emits them.
ColumnLayout {
    required property Installer installer
    // The pane's main message: while a screen reader listens, it takes the focus when the pane
    // appears, so that the reader speaks it (none: the view's subtitle does).
    property Item message: null

    // The player asked to play, or to check for a newer version of the application.
    signal play()
    signal checkForUpdates()
}
