import QtQuick

// Placeholder until the pane is built; the main window shows it by name.
Item {
    property var model
}
