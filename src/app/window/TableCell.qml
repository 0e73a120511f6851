import QtQuick
import Velmora

// One cell of a table row: a single line of plain text in the body font,
// cut at the tail, centred in the row's height.
Text {
    leftPadding: 6
    rightPadding: 6
    verticalAlignment: Text.AlignVCenter
    font: Theme.body
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
}
