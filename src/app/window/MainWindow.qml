import QtQuick
import Velmora
import QtQuick.Window

// The one main window: the sidebar, a one-point border and the pane the
// window's model names. Only the shown pane exists, so a pane's own state starts
// afresh each time it is shown again. Closing the window tells its model.
Window {
    id: window

    required property MainWindowModel mainWindow
    required property StatusModel status
    // The recording open in the recordings pane.
    required property RecordingDetailModel detail
    required property SettingsModel settings
    required property SpeechModelsModel speechModels
    required property RecordingsModel recordings
    required property PanelModel panel
    required property UpdatesModel updates
    required property DiagnosticsModel diagnostics
    required property AppServices services

    // "Settings…" (Ctrl+,): the shell opens the window at the settings pane.
    signal settingsRequested
    // Without a tray the window offers what the tray panel offers.
    property bool panelActions: false

    readonly property int pane: mainWindow.pane
    readonly property int sidebarWidth: 199

    title: "velmora"
    width: 1040
    height: 640
    minimumWidth: 720
    minimumHeight: 480
    color: Theme.background

    onClosing: mainWindow.mainWindowClosed()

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
            mainWindow: window.mainWindow
            detail: window.detail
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

        readonly property int shown: window.pane

        // A pane's views are loaded when it is shown, not with the window:
        // opening the window does not pay for the panes it does not show,
        // nor for all they use (the player among them).
        function show() {
            const pane = detail.shown
            const properties = {
                "objectName": window.mainWindow.paneName(pane) + "Pane"
            }
            switch (pane) {
            case MainPanes.MainPane.overview:
                Object.assign(properties, {
                    "panelActions": window.panelActions,
                    "status": window.status,
                    "panel": window.panel,
                    "mainWindow": window.mainWindow,
                    "settings": window.settings,
                    "recordings": window.recordings
                })
                break
            case MainPanes.MainPane.settings:
                Object.assign(properties, {
                    "status": window.status,
                    "settings": window.settings,
                    "speechModels": window.speechModels,
                    "updates": window.updates
                })
                break
            case MainPanes.MainPane.diagnostics:
                properties.status = window.status
                properties.diagnostics = window.diagnostics
                properties.services = window.services
                break
            case MainPanes.MainPane.recordings:
                properties.detail = window.detail
                properties.status = window.status
                properties.recordings = window.recordings
                break
            }
            detail.setSource(window.mainWindow.paneView(pane), properties)
        }
        onShownChanged: detail.show()
        Component.onCompleted: detail.show()
    }

    // The recordings pane's types (and the modules they import) are loaded
    // once the window is first drawn, beside the window's work, so that a
    // click on Recordings does not wait for them. Only the types: the pane
    // itself is still made when shown.
    property Component recordingsPaneTypes: null
    Connections {
        target: window
        enabled: window.recordingsPaneTypes === null
        function onFrameSwapped() {
            window.recordingsPaneTypes = Qt.createComponent(
                window.mainWindow.paneView(MainPanes.MainPane.recordings), Component.Asynchronous);
        }
    }

    PanelActionsBar {
        id: panelActionsBar
        objectName: "panelActions"
        visible: window.panelActions
        anchors.left: border.right
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        status: window.status
        panel: window.panel
        mainWindow: window.mainWindow
        recordings: window.recordings
    }
}
