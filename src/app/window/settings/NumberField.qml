import QtQuick
import Velmora

// A whole number: a field that shows it in the user's locale without
// grouping and a stepper within `from` to `to`. The field takes digits only;
// a typed number is taken as typed when the field is committed, also outside
// `from` to `to`, so that the field and the draft keep what the user typed.
// Such a number is refused in `refusal`, naming the field by its label,
// until it is within the range again; text that reads as no number puts the
// shown value back.
Row {
    id: root

    // Numbers, not 32-bit integers: a long typed number must never wrap
    // into a value within the range.
    property real value
    property int from
    property int to
    property string label
    // Why the number is not one the settings keep; empty while it is.
    readonly property string refusal: value >= from && value <= to ? "" : label + " must be a whole number from "
                                                                       + SettingsNumber.whole(from) + " to "
                                                                       + SettingsNumber.whole(to)

    signal edited(real value)

    spacing: 8

    function commit() {
        const typed = SettingsNumber.parseWhole(field.text)
        if (typed !== undefined && typed !== root.value)
            root.edited(typed)
        field.text = Qt.binding(() => SettingsNumber.whole(root.value))
    }

    SettingsTextField {
        id: field
        objectName: "numberText"
        width: 56
        anchors.verticalCenter: parent.verticalCenter
        label: root.label
        text: SettingsNumber.whole(root.value)
        validator: RegularExpressionValidator {
            regularExpression: /\s*\p{Nd}*\s*/
        }
        onAccepted: root.commit()
        // The stepper's keys, as a spin button's field has them.
        Keys.onUpPressed: stepper.step(1)
        Keys.onDownPressed: stepper.step(-1)
        // A field left with text the validator does not accept yet (none at
        // all) reports no end of editing: losing the focus commits it too.
        onActiveFocusChanged: if (!activeFocus)
                                  root.commit()
    }
    Stepper {
        id: stepper
        objectName: "stepper"
        anchors.verticalCenter: parent.verticalCenter
        value: root.value
        from: root.from
        to: root.to
        label: root.label
        onStepped: value => root.edited(value)
    }
}
