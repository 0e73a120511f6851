import QtQuick
import QtQuick.Controls.Basic

// A switch whose label is not shown but names it to accessibility. A switch
// that is on while something else keeps its effect off is `held`: its knob
// keeps the stored choice, its track loses the accent colour.
Switch {
    id: control

    property string label
    property bool held: false
    readonly property bool inEffect: checked && !held

    text: ""
    padding: 0
    implicitWidth: 32
    implicitHeight: 18
    Accessible.name: label

    indicator: Rectangle {
        implicitWidth: 32
        implicitHeight: 18
        x: control.leftPadding
        anchors.verticalCenter: parent.verticalCenter
        radius: 9
        color: control.inEffect ? Theme.accent : Theme.controlBorder
        opacity: control.enabled ? 1 : 0.45

        FocusRing {
            shown: control.visualFocus
            controlRadius: 9
        }

        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            radius: 7
            color: Theme.accentForeground
        }
    }
    contentItem: Item {}
}
