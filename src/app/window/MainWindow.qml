import QtQuick
import Velmora
import QtQuick.Window

// The one main window: the sidebar, a one-point border and the pane the
// window's model names. Only the shown pane is in the window, so a pane's own
// state starts afresh each time it is shown again; the recordings pane is
// made ahead, off the window, and made afresh each time it was shown.
// Closing the window tells its model.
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
        anchors.bottom: panelActionsBar.item ? panelActionsBar.top : parent.bottom

        readonly property int shown: window.pane

        // A pane's views are loaded when it is shown, not with the window:
        // opening the window does not pay for the panes it does not show,
        // nor for all they use (the player among them). The recordings pane
        // made ahead takes the place when there is one.
        function show() {
            const pane = detail.shown
            recordingsAhead.leave()
            // A first pane still being made is dropped rather than finished,
            // and every later pane is made whole, with no empty frame between
            // two of them.
            if (detail.status === Loader.Loading)
                detail.source = ""
            detail.asynchronous = false
            if (pane === MainPanes.MainPane.recordings && recordingsAhead.place(detail)) {
                detail.source = ""
                return
            }
            detail.setSource(window.mainWindow.paneView(pane), detail.properties(pane))
            recordingsAhead.make()
        }
        function properties(pane) {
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
            return properties
        }
        // The window's first pane is made a slice at a time beside its first
        // frames: the window and its sidebar show at once, and a click in the
        // sidebar need not wait for a pane it leaves.
        function showFirst() {
            detail.asynchronous = true
            detail.setSource(window.mainWindow.paneView(detail.shown), detail.properties(detail.shown))
        }
        onShownChanged: detail.show()
        Component.onCompleted: detail.showFirst()
    }

    // The recordings pane's types (and the modules they import) are loaded
    // once the window is first drawn, beside the window's work, then a pane
    // is made of them ahead of its showing, so that a click on Recordings
    // waits for neither.
    property Component recordingsPaneTypes: null
    Connections {
        target: window
        enabled: window.recordingsPaneTypes === null
        function onFrameSwapped() {
            window.recordingsPaneTypes = Qt.createComponent(
                window.mainWindow.paneView(MainPanes.MainPane.recordings), Component.Asynchronous);
            recordingsAhead.make();
        }
    }
    Connections {
        target: window.recordingsPaneTypes
        function onStatusChanged() {
            recordingsAhead.make();
        }
    }

    // The recordings pane made ahead: incubated a slice at a time while the
    // window idles, off the window (nothing of it drawn, laid out or told
    // to a screen reader), then placed at the click that shows it, which
    // finishes what the incubation has not done yet. The pane that leaves
    // is destroyed and a fresh one made ahead for the next showing.
    QtObject {
        id: recordingsAhead
        objectName: "recordingsAhead"

        // The incubation of the next pane; null while none is made.
        property var incubation: null
        // The next pane once made, held here: made without a parent, it is
        // the JavaScript engine's to collect while nothing holds it.
        property var made: null
        // The pane placed in the window; null while another pane is shown.
        property var placed: null

        function make() {
            if (incubation !== null || placed !== null || detail.shown === MainPanes.MainPane.recordings
                    || !window.recordingsPaneTypes || window.recordingsPaneTypes.status !== Component.Ready)
                return;
            const properties = detail.properties(MainPanes.MainPane.recordings);
            properties.placed = false;
            // The size of its place, to be laid out for it.
            properties.width = detail.width;
            properties.height = detail.height;
            const making = window.recordingsPaneTypes.incubateObject(null, properties, Qt.Asynchronous);
            incubation = making;
            if (making.status === Component.Ready)
                return hold(making.object);
            making.onStatusChanged = status => {
                if (status === Component.Ready && recordingsAhead.incubation === making)
                    recordingsAhead.hold(making.object);
            };
        }
        function hold(pane) {
            made = pane;
            pane.layOutAhead();
        }

        // Puts the pane made ahead in `place`; false when there is none.
        function place(place) {
            if (incubation === null)
                return false;
            if (incubation.status === Component.Loading)
                incubation.forceCompletion();
            const pane = incubation.status === Component.Ready ? incubation.object : null;
            incubation = null;
            made = null;
            if (!pane)
                return false;
            pane.parent = place;
            pane.anchors.fill = place;
            pane.placed = true;
            placed = pane;
            return true;
        }

        function leave() {
            if (placed === null)
                return;
            const pane = placed;
            placed = null;
            pane.placed = false;
            pane.parent = null;
            pane.destroy();
        }

        function drop() {
            leave();
            if (incubation === null)
                return;
            if (incubation.status === Component.Loading)
                incubation.forceCompletion();
            if (incubation.object)
                incubation.object.destroy();
            incubation = null;
            made = null;
        }
    }
    Component.onDestruction: recordingsAhead.drop()

    // Made only for a desktop without a tray: with one, the window does not
    // pay for the panel's recording section, its menu and its types.
    Loader {
        id: panelActionsBar
        anchors.left: border.right
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: window.panelActions
        Component.onCompleted: setSource("PanelActionsBar.qml", {
            "objectName": "panelActions",
            "status": window.status,
            "panel": window.panel,
            "mainWindow": window.mainWindow,
            "recordings": window.recordings
        })
    }
}
