import QtQuick
import QtQuick.Layouts

// One settings row: the label with an optional caption on the leading side,
// the control (one or more items, 8 apart) on the trailing side; a line on
// top unless it is the first row of its section.
Item {
    id: row

    property string label
    // Empty means no caption line.
    property string caption
    property bool captionIsError: false
    property bool first: false
    default property alias control: controls.data

    Layout.fillWidth: true
    implicitWidth: line.implicitWidth + 28
    implicitHeight: Math.max(46, line.implicitHeight + 20)

    RowLayout {
        id: line
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1

            Text {
                objectName: "label"
                Layout.fillWidth: true
                text: row.label
                font: Theme.body
                color: Theme.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "caption"
                Layout.fillWidth: true
                visible: row.caption !== ""
                text: row.caption
                font: Theme.caption
                color: row.captionIsError ? Theme.danger : Theme.secondaryText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            id: controls
            Layout.alignment: Qt.AlignVCenter
            spacing: 8
        }
    }

    Rectangle {
        objectName: "separator"
        visible: !row.first
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 1
        color: Theme.rowSeparator
    }
}
