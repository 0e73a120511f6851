import QtQuick
import QtQuick.Layouts
import Velmora

// The overview's card of the engine on this computer: the speech model and
// the state of its files, and the way to its download.
ColumnLayout {
    id: root

    required property StatusModel status
    // For the settings pane, where the model is downloaded.
    required property MainWindowModel mainWindow

    readonly property SpeechModelView speechModel: status.snapshot ? status.snapshot.speechModel : null

    Layout.fillWidth: true
    Layout.fillHeight: true
    spacing: 8

    CardHeading {
        text: "Transcription"
    }

    Text {
        objectName: "where"
        Accessible.name: text
        Layout.fillWidth: true
        text: "On this computer"
        font: Theme.value
        color: Theme.text
        textFormat: Text.PlainText
    }

    Text {
        objectName: "speechModel"
        Accessible.name: text
        visible: root.speechModel !== null
        Layout.fillWidth: true
        text: root.speechModel ? root.speechModel.modelID + ": " + root.speechModel.text : ""
        font: Theme.caption
        color: Theme.secondaryText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    // Always there: it keeps the card's content at the top.
    CardButtons {
        DesignButton {
            objectName: "download"
            visible: root.speechModel !== null && root.speechModel.canDownload
            text: "Download\u2026"
            onClicked: {
                root.mainWindow.pane = MainPanes.MainPane.settings
                root.mainWindow.showMainWindow()
            }
        }
    }
}
