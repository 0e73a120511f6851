import QtQuick

// A secondary line of the windows and the panel.
Text {
    font: Theme.caption
    color: Theme.secondaryText
    textFormat: Text.PlainText
}
