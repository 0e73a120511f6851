import QtQuick
import Velmora
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T

// An alert shown exactly while `request` is set: a title, a message, the
// confirming button and Cancel, in the desktop's order of dialog buttons.
// The confirming button is the default: it holds the focus when the alert
// opens, so Return confirms; Escape cancels. However it closes, `dismissed`
// tells the owner to clear the request; only the confirming button emits
// `confirmed`, just before. `destructive` draws the confirming button in the
// danger colour, for an action that removes something. Closed, it gives the
// keys back to the control that held them when it opened, when that control
// is still there to take them. The alert itself is made when first opened:
// a view that may never ask does not pay for it.
Item {
    id: root

    property var request: null
    property string title
    property string message
    property string confirmTitle
    property bool destructive: false

    signal confirmed
    signal dismissed

    readonly property bool isOpen: !!alert.item && alert.item.visible
    property Item opener: null

    function confirm() {
        root.confirmed();
        alert.item.close();
    }

    function followRequest() {
        if (root.request)
            alert.active = true;
        if (!alert.item)
            return;
        if (root.request)
            alert.item.open();
        else
            alert.item.close();
    }

    onRequestChanged: root.followRequest()
    Component.onCompleted: root.followRequest()

    Loader {
        id: alert
        active: false
        sourceComponent: dialogView
    }

    Component {
        id: dialogView

        Dialog {
            id: dialog
            objectName: "dialog"
            parent: T.Overlay.overlay
            x: parent ? (parent.width - width) / 2 : 0
            y: parent ? (parent.height - height) / 3 : 0
            width: parent ? Math.min(440, parent.width - 40) : 440
            modal: true
            focus: true
            closePolicy: Popup.CloseOnEscape
            padding: 20
            // The title names the alert to a screen reader; it is shown in the
            // alert's own text below, not in a header.
            title: root.title
            header: null

            onAboutToShow: root.opener = KeyboardFocus.holder(root)
            onOpened: confirmButton.forceActiveFocus()
            onClosed: {
                KeyboardFocus.returnTo(root.opener);
                root.opener = null;
                if (root.request)
                    root.dismissed();
            }

            background: Rectangle {
                radius: 10
                color: Theme.background
                border.width: 1
                border.color: Theme.border
            }

            contentItem: FocusScope {
                implicitWidth: column.implicitWidth
                implicitHeight: column.implicitHeight
                // Return, Enter and Escape belong to the alert, not to the
                // shortcuts of the view behind it.
                Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Return
                                         || event.key === Qt.Key_Enter || event.key === Qt.Key_Escape
                Keys.onEscapePressed: dialog.close()
                Keys.onReturnPressed: cancelButton.activeFocus ? dialog.close() : root.confirm()
                Keys.onEnterPressed: cancelButton.activeFocus ? dialog.close() : root.confirm()

                ColumnLayout {
                    id: column
                    anchors.fill: parent
                    spacing: 12

                    Text {
                        objectName: "title"
                        Accessible.name: text
                        Layout.fillWidth: true
                        text: root.title
                        font: Theme.bodySemibold
                        color: Theme.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Text {
                        objectName: "message"
                        Accessible.name: text
                        Layout.fillWidth: true
                        text: root.message
                        font: Theme.caption
                        color: Theme.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    // The box places the buttons by their roles as the desktop does.
                    DialogButtonBox {
                        objectName: "buttons"
                        // Not the list of page tabs that Qt Quick makes of it:
                        // to a screen reader the buttons follow the texts.
                        Accessible.ignored: true
                        Layout.fillWidth: true
                        alignment: Qt.AlignRight
                        spacing: 8
                        padding: 0
                        background: null

                        DesignButton {
                            id: confirmButton
                            objectName: "confirm"
                            text: root.confirmTitle
                            primary: !root.destructive
                            destructive: root.destructive
                            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                            onClicked: root.confirm()
                        }
                        DesignButton {
                            id: cancelButton
                            objectName: "cancel"
                            text: "Cancel"
                            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                            onClicked: dialog.close()
                        }
                    }
                }
            }
        }
    }
}
