import QtQuick
import Velmora
import QtQuick.Layouts

// What only the tray panel offers, along the bottom of the main window for
// a desktop without a tray: the recording section with its mode menu, and
// Quit. A line parts it from the pane above.
Rectangle {
    id: root

    // The shared status (a StatusModel).
    required property QtObject status
    // The tray panel's model (a PanelModel).
    required property QtObject panel
    // The application model (an AppModel), for the panes and the settings it opens.
    required property QtObject model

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
            model: root.model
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
