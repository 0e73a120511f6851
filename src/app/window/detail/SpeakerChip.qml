import QtQuick
import QtQuick.Controls.Basic
import Velmora
import QtQuick.Templates as T

// One speaker of the open recording in the header: a click opens the
// popover that names it.
T.Button {
    id: chip

    // {id, label, name, scope, sample} as the detail gives it.
    property var speaker
    required property RecordingDetailModel detail
    property bool naming: false

    readonly property bool named: !!speaker && !!speaker.name

    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: 26
    // The label keeps its inset when the flow narrows a chip with a long name.
    leftPadding: 10
    rightPadding: 10
    hoverEnabled: true
    ToolTip.visible: hovered && !naming
    ToolTip.text: "Name this speaker"
    Accessible.name: speaker ? speaker.label : ""
    // A screen reader's press opens the popover, as a click does.
    Accessible.onPressAction: clicked()
    onClicked: naming = true

    contentItem: Text {
        id: label
        text: chip.speaker ? chip.speaker.label : ""
        font: Theme.body
        color: chip.named ? Theme.text : Theme.secondaryText
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideMiddle
        // Marks stacked on one letter stay inside the chip.
        clip: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 6
        color: Theme.controlBackground
        border.width: 1
        border.color: chip.naming ? Theme.accent : Theme.border

        FocusRing {
            shown: chip.visualFocus
        }
    }

    SpeakerNamePopup {
        speaker: chip.speaker
        detail: chip.detail
        shown: chip.naming
        onClosed: chip.naming = false
    }
}
