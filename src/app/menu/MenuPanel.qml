import QtQuick
import Velmora
import QtQuick.Window

// The tray panel's window: frameless, as tall as its content, reading the
// status afresh each time it is shown and closing when it loses the focus,
// as a tray menu does. The tray places it.
Window {
    id: window

    required property StatusModel status
    required property PanelModel panel
    required property UpdatesModel updates
    // The window's panes and the settings' key fields the panel opens.
    required property MainWindowModel mainWindow
    required property SettingsModel settings
    // The import the recording section's menu offers.
    required property RecordingsModel recordings

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    title: "velmora"
    color: Theme.background
    width: view.implicitWidth
    height: view.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    // The argument, not the property: the property still reads true while
    // the window is being hidden.
    onVisibleChanged: (shown) => {
        if (shown)
            status.refresh()
    }
    onActiveChanged: {
        if (!active && visible)
            hide()
    }

    // Escape closes the panel, as it closes a menu.
    Shortcut {
        sequence: "Escape"
        onActivated: window.hide()
    }

    MenuView {
        id: view
        objectName: "menuView"
        anchors.fill: parent
        status: window.status
        panel: window.panel
        updates: window.updates
        mainWindow: window.mainWindow
        settings: window.settings
        recordings: window.recordings
    }
}
