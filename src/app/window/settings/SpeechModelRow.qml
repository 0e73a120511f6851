import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The on-device speech model's files: whether the model the draft names is
// here, its download with progress and Cancel, and the removal of every
// downloaded model.
SettingsRow {
    id: row

    required property StatusModel status
    required property SettingsModel settings
    required property SpeechModelsModel speechModels
    // The row reads the model's status only while it is in use.
    property bool active: false

    readonly property string modelID: active ? settings.draft.speech.model.trim() : ""
    readonly property SpeechModelFilesStatus files: speechModels.speechModel
    readonly property SpeechDownloadProgress download: speechModels.speechDownload
    readonly property string error: speechModels.speechModelError
    // The status line follows the download's progress as well as the status.
    readonly property string line: {
        const shown = speechModels.speechModelLine
        if (!files)
            return download ? "Downloading…" : "Reading…"
        return shown
    }

    label: "Model files"
    caption: error !== "" ? error : download || !files || files.state !== "ready" ? ""
                                                                                   : speechModels.speechModelFirstRunNote
    captionIsError: error !== ""

    // The status of the chosen model is read whenever the trimmed ID changes.
    function readStatus() {
        if (row.active)
            row.speechModels.readSpeechModel(row.modelID)
    }
    onModelIDChanged: readStatus()
    // A read of an earlier ID (a download's, say) that ended last is not
    // this row's: the current ID is read again.
    onFilesChanged: if (files && files.modelID !== modelID && !download) readStatus()
    onActiveChanged: readStatus()
    Component.onCompleted: readStatus()

    ProgressBar {
        objectName: "downloadBar"
        visible: !!row.download
        Layout.preferredWidth: 120
        from: 0
        to: 1
        value: row.download ? row.download.fraction : 0
        Accessible.name: "Download of the model files"
        Component.onCompleted: AccessibleItems.progressBar(this)
    }
    Text {
        objectName: "speechStatus"
        Accessible.name: text
        text: row.line
        font: Theme.body
        color: Theme.secondaryText
        textFormat: Text.PlainText
    }
    DesignButton {
        objectName: "cancelDownload"
        visible: !!row.download
        text: "Cancel"
        onClicked: row.speechModels.cancelSpeechDownload()
    }
    DesignButton {
        objectName: "downloadModel"
        visible: !row.download && !!row.files && row.files.known && row.files.state !== "ready"
        text: "Download"
        onClicked: row.speechModels.downloadSpeechModel(row.modelID)
    }
    DesignButton {
        objectName: "removeModels"
        visible: !row.download && !!row.files && row.files.folderHoldsFiles
        text: "Remove"
        enabled: row.status.running === ""
        onClicked: row.speechModels.removeSpeechModels(row.modelID)
    }
}
