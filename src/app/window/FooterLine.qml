import QtQuick
import Velmora
import QtQuick.Layouts

// A caption line of a pane's footer that wraps as it needs and takes no
// space while it has no text.
Text {
    Accessible.name: text
    Layout.fillWidth: true
    visible: text !== ""
    font: Theme.caption
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
}
