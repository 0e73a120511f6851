import QtQuick

// A secondary line of the windows and the panel.
Text {
    Accessible.name: text
    font: Theme.caption
    color: Theme.secondaryText
    textFormat: Text.PlainText
}
