import QtQuick
import QtQuick.Controls.Basic
import Velmora

// A one-line text field with a rounded border; its label is not shown but
// names it to accessibility (the prompt does when it has none), its prompt
// shows while it is empty.
TextField {
    property string label
    // Return in this field runs its own action (stores a key), never the
    // pane's Save.
    property bool ownsReturn: false

    implicitHeight: 24
    leftPadding: 6
    rightPadding: 6
    topPadding: 2
    bottomPadding: 2
    font: Theme.body
    verticalAlignment: TextInput.AlignVCenter
    // The bullet of the body font: the default mask character is a
    // geometric circle that fallback fonts draw taller than the field.
    passwordCharacter: "\u2022"
    color: Theme.text
    placeholderTextColor: Theme.secondaryText
    selectByMouse: true
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    Accessible.name: label !== "" ? label : placeholderText
    // Qt 6.4 hides the name of a field it marks as a password edit, which
    // it does to every masked field when a screen reader starts: the mark
    // is taken back, so that the key fields keep their names. It changes
    // nothing else a screen reader is told.
    Accessible.passwordEdit: false
    Accessible.onPasswordEditChanged: if (Accessible.passwordEdit) Accessible.passwordEdit = false
    // Any program of the session reads what a screen reader is told: a
    // masked field tells its bullets, never the key typed into it.
    Component.onCompleted: if (echoMode !== TextInput.Normal) AccessibleItems.maskedField(this)

    background: Rectangle {
        radius: 6
        color: Theme.controlBackground
        border.width: 1
        border.color: parent.activeFocus ? Theme.accent : Theme.controlBorder
    }
}
