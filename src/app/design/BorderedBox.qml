import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// A box over the full width offered, its content at the leading edge inside
// the padding, on a rounded rectangle with a one-point border. Each use sets
// the padding, `fill` and `stroke`, and the content as `contentItem`.
T.Control {
    id: box

    property color fill: Theme.groupBackground
    property color stroke: Theme.border

    Layout.fillWidth: true
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding

    background: Rectangle {
        radius: 10
        color: box.fill
        border.width: 1
        border.color: box.stroke
    }
}
