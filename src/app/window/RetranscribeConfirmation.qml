import QtQuick
import Velmora

// The alert before recordings are transcribed again. `request` is null or
// {ids: [recording IDs, earliest first], summary: text}; only "Transcribe
// again" confirms, for the owner to transcribe `ids` again; `dismissed`
// tells the owner to clear the request.
ConfirmationDialog {
    id: root

    readonly property var ids: request && request.ids ? request.ids : []

    title: ConfirmationTexts.retranscribeTitle(ids.length)
    message: ConfirmationTexts.retranscribeMessage(request && request.summary ? String(request.summary) : "")
    confirmTitle: "Transcribe again"
}
