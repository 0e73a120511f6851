import QtQuick
import QtQuick.Layouts
import Velmora

// The top of a pane: its title, and the trailing items (usually buttons) at
// the right end; a line along the bottom. Where the pane is too narrow for
// both on one line, the trailing items go on a line of their own below the
// title rather than out of sight, and wrap there when even that line is
// too narrow for them. Items on one line are centred on it.
Item {
    id: header

    property string title
    default property alias trailing: trailingFlow.data
    // The width of the pane's content column when it has a limit: the
    // trailing items then end where the content ends, not at the far edge.
    property real contentWidth: 0

    readonly property real rightMargin: contentWidth > 0 ? Math.max(24, width - 24 - contentWidth) : 24
    readonly property bool stacked: width > 0
                                    && titleText.implicitWidth + 16 + trailingFlow.implicitWidth > width - 24 - rightMargin

    Layout.fillWidth: true
    implicitWidth: titleText.implicitWidth + 16 + trailingFlow.implicitWidth + 48
    implicitHeight: stacked ? row.implicitHeight + 24 : Math.max(56, row.implicitHeight)

    GridLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: header.rightMargin
        anchors.topMargin: header.stacked ? 12 : 0
        anchors.bottomMargin: header.stacked ? 12 : 0
        columns: header.stacked ? 1 : 3
        columnSpacing: 8
        rowSpacing: 8

        Text {
            id: titleText
            objectName: "paneTitle"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            text: header.title
            font: Theme.title
            color: Theme.text
            textFormat: Text.PlainText
        }
        Item {
            visible: !header.stacked
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        // One line of all the items wide; wrapped at the pane's width when stacked.
        ChipFlow {
            id: trailingFlow
            Layout.fillWidth: header.stacked
            Layout.alignment: Qt.AlignVCenter | (header.stacked ? Qt.AlignLeft : Qt.AlignRight)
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
