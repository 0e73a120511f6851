import QtQuick
import Velmora
import QtQuick.Window

// The tray panel's window: frameless, as tall as its content, reading the
// status afresh each time it is shown and closing when it loses the focus,
// as a tray menu does. The tray places it.
Window {
    id: window

    // The application model.
    property var model
    property StatusModel status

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
        if (shown && model)
            model.refresh()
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
        model: window.model
    }
}
