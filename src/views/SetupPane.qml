import QtQuick
import QtQuick.Layouts
import Orvanta

// What every pane of the setup view is: a column below the header, drawn from the installer that
// the view hands it. What a pane asks for beyond the installer are its signals, which the view
// passes on to the window; only the ready pane emits them.
ColumnLayout {
    required property Installer installer

    // The player asked to play, or to check for a newer version of the application.
    signal play()
    signal checkForUpdates()
}
