import QtQuick
import Velmora
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The running import's progress with its Cancel, else the note the last
// import left; takes no space when there is neither. Its owner binds both
// and answers the Cancel.
Item {
    id: root

    // The status's import progress: null while no import runs.
    property ProgressView importProgress: null
    property string note: ""

    signal cancelRequested

    readonly property bool hasFraction: !!importProgress && importProgress.counted

    Layout.fillWidth: true
    // Hidden when empty, so that the column around gives it no spacing either.
    visible: !!importProgress || note !== ""
    implicitWidth: importProgress ? progressBlock.implicitWidth : note !== "" ? noteText.implicitWidth : 0
    implicitHeight: importProgress ? progressBlock.implicitHeight : note !== "" ? noteText.implicitHeight : 0

    ColumnLayout {
        id: progressBlock
        objectName: "progressBlock"
        visible: !!root.importProgress
        width: root.width
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Spinner {
                running: progressBlock.visible
            }
            Text {
                objectName: "headline"
                Accessible.name: text
                Layout.fillWidth: true
                text: root.importProgress ? root.importProgress.headline : ""
                font: Theme.body
                color: Theme.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            DesignButton {
                objectName: "cancelImport"
                text: "Cancel"
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.text: ImportTexts.cancelHelp
                onClicked: root.cancelRequested()
            }
        }

        // The bar alone: no headline, no step line.
        JobProgressView {
            objectName: "importBar"
            visible: root.hasFraction
            Layout.fillWidth: true
            showHeadline: false
            fraction: root.hasFraction ? root.importProgress.fraction : undefined
        }
    }

    Text {
        id: noteText
        objectName: "importNote"
        Accessible.name: text
        visible: !root.importProgress && root.note !== ""
        width: root.width
        text: root.note
        font: Theme.caption
        color: Theme.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
