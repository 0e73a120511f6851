import QtQuick
import QtQuick.Layouts
import Velmora

// The picker's dialog: the displays or the windows that can be recorded;
// a click picks one, Cancel or closing the window picks none.
Window {
    id: dialog

    required property ContentPicker picker

    width: 360
    height: 320
    minimumWidth: 280
    minimumHeight: 200
    color: Theme.background
    title: picker.windows ? "Choose a window to record" : "Choose a screen to record"

    onClosing: picker.cancel()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        ListView {
            id: sourceList
            objectName: "sourceList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: dialog.picker.sources

            delegate: MenuRow {
                required property string modelData
                required property int index
                objectName: "source" + index
                width: ListView.view.width
                title: modelData
                lineIcon: "window"
                onClicked: dialog.picker.choose(index)
            }
        }

        Text {
            Accessible.name: text
            visible: sourceList.count === 0
            Layout.fillWidth: true
            text: dialog.picker.windows ? "No window can be recorded" : "No screen can be recorded"
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }

        DesignButton {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignRight
            text: "Cancel"
            onClicked: dialog.picker.cancel()
        }
    }
}
