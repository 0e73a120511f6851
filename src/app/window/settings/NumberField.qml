import QtQuick
import Velmora

// A whole number: a field that shows it in the user's locale without
// grouping and a stepper within `from` to `to`. The field takes digits only;
// a typed number is taken when the field is committed if it lies within
// `from` to `to`. Anything else puts the shown value back and says why in
// `refusal`, naming the field by its label, so that nothing the settings
// cannot keep reaches the draft.
Row {
    id: root

    // Numbers, not 32-bit integers: a long typed number must never wrap
    // into a value within the range.
    property real value
    property int from
    property int to
    property string label
    // Why the last typed number was not taken; empty once a number was.
    property string refusal

    signal edited(real value)

    spacing: 8

    function commit() {
        const typed = SettingsNumber.parseWhole(field.text)
        if (typed === root.value) {
            root.refusal = ""
        } else if (typed !== undefined && typed >= root.from && typed <= root.to) {
            root.refusal = ""
            root.edited(typed)
        } else {
            root.refusal = root.label + " must be a whole number from " + SettingsNumber.whole(root.from) + " to "
                    + SettingsNumber.whole(root.to)
        }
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
        // A field left with text the validator does not accept yet (none at
        // all) reports no end of editing: losing the focus commits it too.
        onActiveFocusChanged: if (!activeFocus)
                                  root.commit()
    }
    Stepper {
        objectName: "stepper"
        anchors.verticalCenter: parent.verticalCenter
        value: root.value
        from: root.from
        to: root.to
        label: root.label
        onStepped: value => {
                       root.refusal = ""
                       root.edited(value)
                   }
    }
}
