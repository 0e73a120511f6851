import QtQuick
import QtQuick.Layouts

// A titled group of settings rows in a rounded box over the full width; the
// rows touch and draw their own padding and separators.
ColumnLayout {
    id: section

    property string title
    default property alias rows: box.data

    Layout.fillWidth: true
    spacing: 8

    Text {
        Accessible.role: Accessible.Heading
        Accessible.name: text
        text: section.title
        font: Theme.bodySemibold
        color: Theme.text
        textFormat: Text.PlainText
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight
        radius: 10
        color: Theme.groupBackground
        clip: true

        ColumnLayout {
            id: box
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
        }

        // The outline over the rows, inside the box's edge.
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: Theme.border
        }
    }
}
