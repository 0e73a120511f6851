import QtQuick
import Velmora

// A whole number: a field that shows it in the user's locale without
// grouping and a stepper within `from` to `to`. A typed number is taken as
// typed when the field is committed, outside the range too; text that does
// not read as a whole number puts the shown value back.
Row {
    id: root

    property int value
    property int from
    property int to
    property string label

    signal edited(int value)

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
        onAccepted: root.commit()
        onEditingFinished: root.commit()
    }
    Stepper {
        objectName: "stepper"
        anchors.verticalCenter: parent.verticalCenter
        value: root.value
        from: root.from
        to: root.to
        label: root.label
        onStepped: value => root.edited(value)
    }
}
