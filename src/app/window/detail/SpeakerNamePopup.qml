import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The popover that holds a SpeakerNamePopover below the item it belongs
// to, shown while `shown` is true; `closed` tells the owner that it went,
// by Cancel, a save, Escape or a click elsewhere. The keys go back to the
// item it belongs to. A dialog to a screen reader, named as its heading.
Dialog {
    id: popup

    property var speaker
    required property RecordingDetailModel detail
    property bool shown: false

    y: parent ? parent.height + 4 : 0
    padding: 0
    title: "Name of " + (speaker ? speaker.label : "")
    // The heading is the popover's own, the buttons too.
    header: null
    footer: null
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onShownChanged: shown ? open() : close()
    onClosed: KeyboardFocus.returnTo(parent)

    background: Rectangle {
        radius: 8
        color: Theme.background
        border.width: 1
        border.color: Theme.border
    }

    // Each showing starts afresh: the name from the speaker, no error.
    contentItem: Loader {
        active: popup.shown
        focus: true
        sourceComponent: SpeakerNamePopover {
            speaker: popup.speaker
            detail: popup.detail
            focus: true
            onClose: popup.close()
        }
    }
}
