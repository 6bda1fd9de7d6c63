import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orvanta

// The user's own two input files: one row each, and the build button once both are there.
SetupPane {
    id: pane
    objectName: "choose"

    readonly property bool bothChosen: String(installer.iso) !== "" && String(installer.patch) !== ""

    spacing: 14
    message: instruction

    Label {
        id: instruction
        objectName: "instruction"
        text: qsTr("Choose the two files it is built from. Both are free downloads.")
        font: Theme.body
        color: Theme.foreground
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    FileRow {
        objectName: "isoRow"
        installer: pane.installer
        rowId: "iso"
        file: pane.installer.iso
        onChosen: (location) => pane.installer.iso = location
        title: qsTr("Disc image")
        expected: "ORVDISC.ISO"
        nameFilters: [qsTr("Disc images (%1)").arg("*.iso *.img *.bin *.cue *.dmg *.cdr *.toast"),
                      qsTr("All files (%1)").arg("*")]
        source: "Internet Archive"
        link: Theme.discImagePage
        Layout.fillWidth: true
    }

    FileRow {
        objectName: "patchRow"
        installer: pane.installer
        rowId: "patch"
        file: pane.installer.patch
        onChosen: (location) => pane.installer.patch = location
        title: qsTr("2.0 patch")
        expected: "orvanta20patch.zip"
        nameFilters: [qsTr("Zip archives (%1)").arg("*.zip")]
        source: "ModDB"
        link: Theme.patchPage
        Layout.fillWidth: true
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 6

        PushButton {
            objectName: "downloadInstead"
            keyboardFocus: pane.installer.keyboardFocus
            text: qsTr("Download Them Instead")
            onClicked: pane.installer.ownFiles = false
        }
        Item { Layout.fillWidth: true }
        DefaultButton {
            objectName: "build"
            keyboardFocus: pane.installer.keyboardFocus
            text: qsTr("Build Orvanta")
            enabled: pane.bothChosen
            onClicked: pane.installer.start()
        }
    }
}
