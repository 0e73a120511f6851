import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The on-device speech model's files: whether the model the draft names is
// here, its download with progress and Cancel, and the removal of every
// downloaded model.
SettingsRow {
    id: row

    property var model

    readonly property string modelID: model ? String(model.settingsDraft.speech.model).trim() : ""
    readonly property var status: model && model.speechModel ? model.speechModel : null
    readonly property var download: model && model.speechDownload ? model.speechDownload : null
    readonly property string error: model ? model.speechModelError : ""
    // The status line follows the download's progress as well as the status.
    readonly property string line: {
        const shown = model ? model.speechModelLine : ""
        if (!status)
            return download ? "Downloading…" : "Reading…"
        return shown
    }

    label: "Model files"
    caption: error !== "" ? error : download || !status || status.state !== "ready" ? ""
                                                                                     : model.speechModelFirstRunNote
    captionIsError: error !== ""

    // The status of the chosen model is read whenever the trimmed ID changes.
    function readStatus() {
        if (row.model)
            row.model.readSpeechModel(row.modelID)
    }
    onModelIDChanged: readStatus()
    // A read of an earlier ID (a download's, say) that ended last is not
    // this row's: the current ID is read again.
    onStatusChanged: if (status && status.modelID !== modelID && !download) readStatus()
    onModelChanged: readStatus()
    Component.onCompleted: readStatus()

    ProgressBar {
        objectName: "downloadBar"
        visible: !!row.download
        Layout.preferredWidth: 120
        from: 0
        to: 1
        value: row.download ? row.download.fraction : 0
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
        onClicked: row.model.cancelSpeechDownload()
    }
    DesignButton {
        objectName: "downloadModel"
        visible: !row.download && !!row.status && row.status.known && row.status.state !== "ready"
        text: "Download"
        onClicked: row.model.downloadSpeechModel(row.modelID)
    }
    DesignButton {
        objectName: "removeModels"
        visible: !row.download && !!row.status && row.status.folderHoldsFiles
        text: "Remove"
        enabled: !!row.model && row.model.running === ""
        onClicked: row.model.removeSpeechModels(row.modelID)
    }
}
