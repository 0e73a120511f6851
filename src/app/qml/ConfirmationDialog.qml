import QtQuick
import Velmora
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T

// An alert shown exactly while `request` is set: a title, a message, the
// confirming button and Cancel. However it closes, `dismissed` tells the
// owner to clear the request; only the confirming button emits `confirmed`,
// just before.
Item {
    id: root

    property var request: null
    property string title
    property string message
    property string confirmTitle

    signal confirmed
    signal dismissed

    readonly property bool isOpen: dialog.visible

    onRequestChanged: root.request ? dialog.open() : dialog.close()
    Component.onCompleted: if (root.request) dialog.open()

    Dialog {
        id: dialog
        objectName: "dialog"
        parent: T.Overlay.overlay
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 3 : 0
        width: parent ? Math.min(440, parent.width - 40) : 440
        modal: true
        closePolicy: Popup.CloseOnEscape
        padding: 20

        background: Rectangle {
            radius: 10
            color: Theme.background
            border.width: 1
            border.color: Theme.border
        }

        contentItem: ColumnLayout {
            spacing: 12

            Text {
                objectName: "title"
                Layout.fillWidth: true
                text: root.title
                font: Theme.bodySemibold
                color: Theme.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "message"
                Layout.fillWidth: true
                text: root.message
                font: Theme.caption
                color: Theme.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                Item {
                    Layout.fillWidth: true
                }
                DesignButton {
                    objectName: "confirm"
                    text: root.confirmTitle
                    primary: true
                    onClicked: {
                        root.confirmed();
                        dialog.close();
                    }
                }
                DesignButton {
                    objectName: "cancel"
                    text: "Cancel"
                    onClicked: dialog.close()
                }
            }
        }

        onClosed: if (root.request) root.dismissed()
    }
}
