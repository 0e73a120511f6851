import QtQuick
import QtQuick.Window

// The one main window. Its panes are still to come: for now it names the
// pane it shows.
Window {
    id: window

    property var model

    // "Settings…" (Ctrl+,): the shell opens the window at the settings pane.
    signal settingsRequested

    readonly property string pane: model && model.pane !== undefined ? String(model.pane) : "overview"
    readonly property var paneTitles: ({
            "overview": "Overview",
            "recordings": "Recordings",
            "settings": "Settings",
            "diagnostics": "Diagnostics"
        })

    title: "velmora"
    width: 1040
    height: 640
    minimumWidth: 720
    minimumHeight: 480
    color: Theme.background

    onClosing: if (model) model.mainWindowClosed()

    Shortcut {
        sequence: "Ctrl+,"
        onActivated: window.settingsRequested()
    }

    Column {
        anchors.centerIn: parent
        spacing: 8

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: window.paneTitles[window.pane] || window.pane
            font: Theme.title
            color: Theme.text
            textFormat: Text.PlainText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This view is still to come."
            font: Theme.body
            color: Theme.secondaryText
            textFormat: Text.PlainText
        }
    }
}
