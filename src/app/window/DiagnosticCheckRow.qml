import QtQuick
import Velmora
import QtQuick.Layouts

// One check of the diagnostics list: a green tick or a red cross at the
// top, the check's sentence wrapping beside it, and a separator along the
// top edge of every row but the first.
Item {
    id: row

    property bool ok: false
    property string message
    property bool separated: false

    implicitHeight: content.implicitHeight + 20

    Rectangle {
        objectName: "separator"
        visible: row.separated
        width: parent.width
        height: 1
        color: Theme.rowSeparator
    }

    RowLayout {
        id: content
        x: 14
        y: 10
        width: row.width - 28
        spacing: 10

        LineIconView {
            objectName: "statusIcon"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 1
            icon: row.ok ? "check" : "cross"
            size: 16
            color: row.ok ? Theme.success : Theme.danger
        }
        Text {
            objectName: "message"
            Accessible.name: text
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            text: row.message
            font: Theme.body
            color: Theme.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }
}
