import QtQuick
import Velmora

// The keyboard focus of a control: a ring in the accent colour just outside
// its shape, shown while `shown` (a control's `visualFocus`: focus that came
// from the keyboard, not from a click).
Rectangle {
    property bool shown: false
    // The corner radius of the control's own shape.
    property real controlRadius: 6

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: controlRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: shown
}
