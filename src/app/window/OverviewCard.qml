import QtQuick
import QtQuick.Layouts

// The frame of an overview card: its content stacked from the top-leading
// corner inside 16 of padding, over all the size the grid offers.
Item {
    id: card

    default property alias content: column.data

    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: Theme.background
        border.width: 1
        border.color: Theme.border
    }

    ColumnLayout {
        id: column
        x: 16
        y: 16
        width: parent.width - 32
        height: parent.height - 32
        spacing: 8
    }
}
