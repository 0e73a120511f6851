import QtQuick
import Velmora
import QtQuick.Window

// The one main window: the sidebar, a one-point border and the pane the
// model names. Only the shown pane exists, so a pane's own state starts
// afresh each time it is shown again. Closing the window tells the model.
Window {
    id: window

    property var model

    // "Settings…" (Ctrl+,): the shell opens the window at the settings pane.
    signal settingsRequested
    // Without a tray the window offers what the tray panel offers.
    property bool panelActions: false

    readonly property string pane: model && model.pane !== undefined ? String(model.pane) : "overview"
    readonly property int sidebarWidth: 199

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
    // Quits the application, as the panel's "Quit velmora" does.
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        onActivated: Qt.quit()
    }

    Rectangle {
        id: sidebarBackground
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: window.sidebarWidth
        color: Theme.sidebar

        Sidebar {
            objectName: "sidebar"
            anchors.fill: parent
            model: window.model
        }
    }

    Rectangle {
        id: border
        objectName: "sidebarBorder"
        anchors.left: sidebarBackground.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: Theme.border
    }

    Loader {
        id: detail
        objectName: "detail"
        anchors.left: border.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: panelActionsBar.visible ? panelActionsBar.top : parent.bottom
        sourceComponent: ({
                "overview": overviewPane,
                "recordings": recordingsPane,
                "settings": settingsPane,
                "diagnostics": diagnosticsPane
            })[window.pane] || overviewPane
    }

    PanelActionsBar {
        id: panelActionsBar
        objectName: "panelActions"
        visible: window.panelActions
        anchors.left: border.right
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        model: window.model
    }

    Component {
        id: overviewPane
        OverviewPane {
            objectName: "overviewPane"
            model: window.model
            panelActions: window.panelActions
        }
    }
    Component {
        id: recordingsPane
        RecordingsPane {
            objectName: "recordingsPane"
            model: window.model
        }
    }
    Component {
        id: settingsPane
        SettingsPane {
            objectName: "settingsPane"
            model: window.model
        }
    }
    Component {
        id: diagnosticsPane
        DiagnosticsPane {
            objectName: "diagnosticsPane"
            model: window.model
        }
    }
}
