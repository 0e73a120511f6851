import QtQuick
import Velmora
import QtQuick.Layouts

// What only the tray panel offers, along the bottom of the main window for
// a desktop without a tray: the recording section with its mode menu, and
// Quit. A line parts it from the pane above.
Rectangle {
    id: root

    required property StatusModel status
    required property PanelModel panel
    // The recording section's import opens the recordings pane.
    required property MainWindowModel mainWindow
    required property RecordingsModel recordings

    implicitHeight: row.implicitHeight + 20
    color: Theme.background

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.border
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: 10
        spacing: 16

        RecordingSection {
            objectName: "recordingSection"
            Layout.fillWidth: false
            Layout.preferredWidth: 320
            Layout.alignment: Qt.AlignTop
            status: root.status
            panel: root.panel
            mainWindow: root.mainWindow
            recordings: root.recordings
        }
        Item {
            Layout.fillWidth: true
        }
        DesignButton {
            objectName: "quit"
            Layout.alignment: Qt.AlignTop
            text: "Quit velmora"
            // The same decision as every other way to quit.
            onClicked: Qt.quit()
        }
    }
}
