import QtQuick
import Velmora

// The input level of a running recording: a short bar filled in proportion
// to a level from 0 to 1. Decoration only.
Item {
    id: root

    property real level: 0
    // Nothing below 0 or for a level that is not a number; all of it above 1.
    readonly property real filled: isNaN(level) || level <= 0 ? 0 : 36 * Math.min(level, 1)

    implicitWidth: 36
    implicitHeight: 4
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: 2
        color: Theme.barTrack
    }
    Rectangle {
        objectName: "fill"
        width: root.filled
        height: parent.height
        radius: 2
        color: Theme.barFill

        Behavior on width {
            NumberAnimation {
                duration: 100
                easing.type: Easing.Linear
            }
        }
    }
}
