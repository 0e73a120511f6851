import QtQuick
import QtQuick.Layouts

// One settings row: the label with an optional caption on the leading side,
// the control (one or more items, 8 apart) on the trailing side; a line on
// top unless it is the first row of its section. With `controlsBelow` the
// control goes under the label, and the row has no minimum height.
Item {
    id: row

    property string label
    // Empty means no caption line, unless the line is kept.
    property string caption
    // Keeps the caption's line while the caption is empty, for a caption
    // that comes and goes as other controls change: the row keeps its height,
    // so nothing around it moves.
    property bool keepsCaptionLine: false
    property bool captionIsError: false
    property bool first: false
    property bool controlsBelow: false
    default property alias control: controls.data
    // The width the label and caption want beside the control, on one line each.
    readonly property real labelWidth: Math.max(labelText.implicitWidth, captionText.visible ? captionText.implicitWidth : 0)

    Layout.fillWidth: true
    implicitWidth: grid.implicitWidth + 28
    implicitHeight: Math.max(controlsBelow ? 0 : 46, grid.implicitHeight + 20)

    GridLayout {
        id: grid
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        columns: row.controlsBelow ? 1 : 2
        columnSpacing: 16
        rowSpacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 1

            Text {
                id: labelText
                objectName: "label"
                Accessible.name: text
                Layout.fillWidth: true
                text: row.label
                font: Theme.body
                color: Theme.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            Text {
                id: captionText
                objectName: "caption"
                Accessible.name: text
                Layout.fillWidth: true
                visible: row.caption !== "" || row.keepsCaptionLine
                text: row.caption
                font: Theme.caption
                color: row.captionIsError ? Theme.danger : Theme.secondaryText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            id: controls
            Layout.alignment: row.controlsBelow ? Qt.AlignLeft | Qt.AlignVCenter : Qt.AlignVCenter
            Layout.fillWidth: row.controlsBelow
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
