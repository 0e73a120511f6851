import QtQuick
import QtQuick.Layouts

// The share of the credits left, as a filled part of a capsule over the
// width offered.
Item {
    id: bar

    // The part left, meant to lie in 0…1; outside it is clamped, and a
    // value that is not a number shows no fill.
    property real fraction: 0

    readonly property real shown: isNaN(fraction) || fraction <= 0 ? 0 : Math.min(1, fraction)

    Layout.fillWidth: true
    implicitHeight: 6

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.barTrack
    }

    // The fill is the capsule itself, cut off at the share's width.
    Item {
        objectName: "creditFill"
        width: bar.width * bar.shown
        height: bar.height
        clip: true

        Rectangle {
            width: bar.width
            height: bar.height
            radius: height / 2
            color: Theme.barFill
        }
    }
}
