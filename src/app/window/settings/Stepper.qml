import QtQuick
import QtQuick.Controls.Basic
import Velmora

// Two small arrows that add or take 1 from a whole number, never leaving
// `from` to `to`; `stepped` carries the new value. To a screen reader it is
// one spin button named `label` with the number as its value; the arrows
// are for the pointer, not Tab stops: the number's field steps with Up and
// Down.
Column {
    id: stepper

    property real value
    property int from
    property int to
    property string label

    signal stepped(int value)

    spacing: 0
    Accessible.name: label
    Component.onCompleted: AccessibleItems.spinButton(stepper)

    // By `delta`, held within `from` to `to`.
    function step(delta) {
        stepper.stepped(Math.min(stepper.to, Math.max(stepper.from, stepper.value + delta)));
    }

    Repeater {
        model: [{ glyph: "▲", step: 1, name: "increment" }, { glyph: "▼", step: -1, name: "decrement" }]

        delegate: AbstractButton {
            required property var modelData

            objectName: modelData.name
            implicitWidth: 18
            implicitHeight: 12
            enabled: modelData.step > 0 ? stepper.value < stepper.to : stepper.value > stepper.from
            focusPolicy: Qt.NoFocus
            onClicked: stepper.step(modelData.step)

            contentItem: Text {
                text: modelData.glyph
                font.pixelSize: 8
                color: Theme.text
                opacity: parent.enabled ? 1 : 0.35
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                textFormat: Text.PlainText
            }
            background: Rectangle {
                radius: 3
                color: parent.down ? Theme.controlBorder : Theme.controlBackground
                border.width: 1
                border.color: Theme.controlBorder
            }
        }
    }
}
