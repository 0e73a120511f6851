import QtQuick
import QtQuick.Layouts

// The button row at the foot of a card: it takes the height the card has to
// spare, so that the rows of all cards of a grid row sit level at the bottom.
Item {
    id: buttons

    default property alias content: row.data

    Layout.fillWidth: true
    Layout.fillHeight: true
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight + 8

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        spacing: 8
    }
}
