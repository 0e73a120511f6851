import QtQuick
import Velmora

// The alert before recordings move to the Trash. `request` is null or
// {ids: [recording IDs], fromPlaud: bool}; only "Move to Trash" confirms,
// for the owner to move `ids`; `dismissed` tells the owner to clear the request.
ConfirmationDialog {
    id: root

    readonly property var ids: request && request.ids ? request.ids : []

    title: ConfirmationTexts.deleteTitle(ids.length)
    message: ConfirmationTexts.deleteMessage(ids.length, !!request && !!request.fromPlaud)
    confirmTitle: "Move to Trash"
    destructive: true
}
