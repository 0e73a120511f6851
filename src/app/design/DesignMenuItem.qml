import QtQuick
import Velmora
import QtQuick.Templates as T

// One entry of a `DesignMenu`: its text, a check mark in front when
// `marked`, the accent under the pointer or the keyboard. An entry that is
// not `visible` takes no room.
T.MenuItem {
    id: control

    // The entry stands for the value in force; unlike `checked`, a click
    // does not take the mark away.
    property bool marked: false

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: visible ? 24 : 0
    height: visible ? implicitHeight : 0
    leftPadding: 24
    rightPadding: 12
    font: Theme.body
    opacity: enabled ? 1 : 0.45

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.highlighted ? Theme.accentForeground : Theme.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    indicator: LineIconView {
        objectName: "checkMark"
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 12
        height: 12
        visible: control.marked || control.checked
        icon: "check"
        size: 12
        color: control.highlighted ? Theme.accentForeground : Theme.text
    }

    background: Rectangle {
        implicitWidth: 140
        radius: 4
        color: control.highlighted ? Theme.accent : "transparent"
    }
}
