import QtQuick
import QtQuick.Layouts

// The top of a pane: its title, and the trailing items (usually buttons) at
// the right end; a line along the bottom.
Item {
    id: header

    property string title
    default property alias trailing: trailingRow.data

    Layout.fillWidth: true
    implicitWidth: row.implicitWidth + 48
    implicitHeight: Math.max(56, row.implicitHeight)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 8

        Text {
            text: header.title
            font: Theme.title
            color: Theme.text
            textFormat: Text.PlainText
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        Row {
            id: trailingRow
            spacing: 8
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.border
    }
}
