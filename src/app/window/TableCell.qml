import QtQuick
import Velmora

// One cell of a table row: a single line of plain text in the body font,
// cut at the tail, centred in the row's height. Marks stacked on one
// letter are cut at the row's edges rather than drawn over the rows around.
Text {
    leftPadding: 6
    rightPadding: 6
    verticalAlignment: Text.AlignVCenter
    font: Theme.body
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    clip: true
}
