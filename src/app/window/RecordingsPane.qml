import QtQuick
import Velmora
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The archive's recordings in a sortable table with several-row selection,
// the actions on the selection and what the running job and the last
// operations left to say. While a recording is open its detail view takes
// the table's place. The pane's own state (selection, sort order, pending
// confirmations) lives as long as the pane is shown.
Item {
    id: pane

    required property StatusModel status
    required property RecordingsModel recordings
    // The open recording's detail, shown in the table's place.
    required property RecordingDetailModel detail

    // False while the pane is made ahead of its showing, off the window:
    // what showing it starts (the list's load, the status's refresh, the
    // keys on the list) waits until the window has placed it and sets this;
    // the window clears it again as the pane leaves.
    property bool placed: true

    // Pending confirmations: null, or the request the alert shows.
    property var confirming: null
    property var deleting: null

    readonly property string openID: detail.openRecordingID
    readonly property bool hasCoordinator: status.coordinator
    readonly property string running: String(status.running)
    readonly property ProgressView passProgress: status.passProgress
    readonly property var selection: table.selection
    // Why the running job holds a move to the Trash back; empty while none runs.
    readonly property string deleteBusy: status.deleteBusy
    readonly property string deleteHelp: !hasCoordinator ? "The settings cannot be read"
        : deleteBusy !== "" ? deleteBusy : "Move the selected recordings to the Trash"
    readonly property string disabledReason: {
        const reason = String(recordings.retranscribeUnavailableReason);
        if (reason !== "")
            return reason;
        return selection.length === 0 ? "Select the recordings to transcribe again" : "";
    }
    readonly property string reasonLine: {
        if (running === "retranscribe")
            return ConfirmationTexts.leftoverNote;
        if (running !== "" && passProgress)
            return "";
        return disabledReason;
    }

    // The recording shown last, whose row takes the keys back on return.
    property string shownID: ""
    onOpenIDChanged: {
        if (!placed)
            return;
        if (openID !== "") {
            shownID = openID;
            return;
        }
        const returning = shownID;
        shownID = "";
        // Once the list is shown again: a hidden list takes no focus.
        if (returning !== "")
            Qt.callLater(() => tableView.focusRecording(returning));
    }

    RecordingTable {
        id: table
        objectName: "recordingTable"
        model: pane.recordings
        readsSpeakers: pane.placed
    }

    function show() {
        shownID = openID;
        recordings.recordingsVisible = true;
        status.refresh();
        recordings.loadRecordings();
        detail.loadDetail();
        // An open recording's detail takes them itself.
        if (openID === "")
            tableView.takeKeys();
    }
    // Off the window nothing lays the pane out: the list and the rows in
    // sight are laid out here for the size it was given, as its place will.
    function layOutAhead() {
        listArea.ensurePolished();
        tableView.layOutAhead();
    }
    function leave() {
        recordings.recordingsVisible = false;
        detail.player.pause();
    }
    onPlacedChanged: placed ? pane.show() : pane.leave()
    Component.onCompleted: if (placed) pane.show()
    Component.onDestruction: if (placed) pane.leave()

    // The detail's views, the player's among them, are loaded when a
    // recording is first opened, not with the list.
    Loader {
        id: detailLoader
        objectName: "detailLoader"
        anchors.fill: parent
        active: pane.placed && pane.openID !== ""
        Component.onCompleted: setSource("RecordingDetailView.qml", {
            "objectName": "recordingDetail",
            "detail": pane.detail,
            "status": pane.status,
            "recordings": pane.recordings
        })

        Connections {
            target: detailLoader.item
            function onRemovalConfirmed(ids) {
                tableView.followRemoval(ids);
            }
        }
    }

    ColumnLayout {
        id: listArea
        objectName: "list"
        anchors.fill: parent
        visible: pane.openID === ""
        spacing: 0

        PaneHeader {
            title: "Recordings"

            Spinner {
                objectName: "loadingSpinner"
                visible: pane.recordings.recordingsLoading
                running: visible
            }
            Text {
                objectName: "count"
                Accessible.name: text
                // The rows of the list, as the list shows them.
                visible: table.count > 0
                text: table.count === 1 ? "1 transcribed recording" : table.count + " transcribed recordings"
                font: Theme.caption
                color: Theme.secondaryText
                textFormat: Text.PlainText
            }
            DesignButton {
                objectName: "selectUnidentified"
                text: "Select all with unidentified speakers"
                enabled: table.hasUnidentified
                onClicked: table.selectUnidentified()
            }
            DesignButton {
                objectName: "importAudio"
                text: ImportTexts.button
                enabled: pane.hasCoordinator && !pane.status.isImporting
                onClicked: pane.recordings.chooseAudioToImport()
            }
        }

        RecordingsTableView {
            id: tableView
            objectName: "table"
            Layout.fillWidth: true
            Layout.fillHeight: true
            table: table
            onOpenRequested: id => pane.detail.openRecording(id)
            onMenuRequested: (ids, position) => {
                rowMenu.active = true;
                rowMenu.item.ids = ids;
                rowMenu.item.popup(tableView, position);
            }

            Text {
                objectName: "overlay"
                Accessible.name: text
                anchors.centerIn: parent
                text: pane.recordings.recordingsUnreadable ? "The archive cannot be read"
                    : table.count === 0 && !pane.recordings.recordingsLoading ? "No transcribed recordings" : ""
                visible: text !== ""
                font: Theme.body
                color: Theme.secondaryText
                textFormat: Text.PlainText
            }

            ImportDropArea {
                anchors.fill: parent
                canImport: pane.hasCoordinator
                onFilesDropped: urls => pane.recordings.importAudio(urls)
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.border
        }

        ColumnLayout {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.leftMargin: 24
            Layout.bottomMargin: 16
            Layout.rightMargin: 24
            spacing: 8

            ImportStatusView {
                importProgress: pane.status.importProgress
                note: pane.recordings.importNote
                visible: implicitHeight > 0
                onCancelRequested: pane.recordings.cancelImport()
            }

            // The selection's summary beside the buttons where both fit,
            // else on a line of its own above them; neither is cut.
            GridLayout {
                id: actionRow
                objectName: "actionRow"
                Layout.fillWidth: true
                columns: width >= summaryText.implicitWidth + 16 + actionButtons.implicitWidth ? 2 : 1
                columnSpacing: 8
                rowSpacing: 8

                Text {
                    id: summaryText
                    objectName: "selectionSummary"
                    Accessible.name: text
                    Layout.fillWidth: true
                    // Nothing selected is said so, not summed up as "0
                    // recordings" under a full list.
                    text: pane.selection.length === 0 ? "No recordings selected" : table.selectionSummary
                    font: Theme.body
                    color: Theme.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    id: actionButtons
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    spacing: 8

                    DesignButton {
                        objectName: "open"
                        text: "Open"
                        enabled: pane.selection.length === 1
                        onClicked: pane.detail.openRecording(pane.selection[0])
                    }
                    DesignButton {
                        objectName: "delete"
                        text: "Delete\u2026"
                        enabled: pane.selection.length > 0 && pane.hasCoordinator && pane.deleteBusy === ""
                        hoverEnabled: true
                        ToolTip.visible: hovered
                        ToolTip.text: pane.deleteHelp
                        onClicked: pane.deleting = table.deleteRequest(pane.selection)
                    }
                    Spinner {
                        objectName: "retranscribeSpinner"
                        visible: pane.running === "retranscribe"
                        running: visible
                    }
                    DesignButton {
                        objectName: "cancelRetranscribe"
                        visible: pane.running === "retranscribe"
                        text: "Cancel"
                        onClicked: pane.recordings.cancelRetranscribe()
                    }
                    DesignButton {
                        objectName: "unqueue"
                        visible: pane.running !== "retranscribe"
                        text: "Remove from queue"
                        enabled: table.queuedSelection.length > 0 && pane.running === "" && pane.hasCoordinator
                        hoverEnabled: true
                        ToolTip.visible: hovered
                        ToolTip.text: "Take the selected queued recordings out of the queue"
                        onClicked: pane.recordings.unqueue(table.queuedSelection)
                    }
                    DesignButton {
                        objectName: "retranscribe"
                        visible: pane.running !== "retranscribe"
                        text: "Transcribe again\u2026"
                        primary: true
                        enabled: pane.disabledReason === ""
                        onClicked: pane.confirming = table.retranscribeRequest()
                    }
                }
            }

            JobProgressView {
                objectName: "jobProgress"
                visible: !!pane.passProgress
                Layout.fillWidth: true
                headline: pane.passProgress ? pane.passProgress.headline : ""
                detail: pane.passProgress ? pane.passProgress.detail : ""
                fraction: pane.passProgress && pane.passProgress.counted ? pane.passProgress.fraction : undefined
                runningKind: pane.running
                stopPending: pane.status.stopPending
                onStopJob: kind => pane.status.stopJob(kind)
            }

            FooterLine {
                objectName: "reasonLine"
                text: pane.reasonLine
                color: Theme.secondaryText
            }
            FooterLine {
                objectName: "retranscribeNote"
                text: pane.running !== "retranscribe" ? String(pane.recordings.retranscribeNote) : ""
                color: Theme.text
            }
            FooterLine {
                objectName: "message"
                text: String(pane.status.message)
                color: Theme.danger
            }
            FooterLine {
                objectName: "hint"
                text: "Double-click a recording, or press Return, to open it."
                color: Theme.secondaryText
            }
        }
    }

    // The row menu is made when first asked for.
    Loader {
        id: rowMenu
        active: false
        sourceComponent: DesignMenu {
            id: menu
            objectName: "rowMenu"

            property var ids: []

            DesignMenuItem {
                objectName: "menuOpen"
                text: "Open"
                visible: menu.ids.length === 1
                onTriggered: pane.detail.openRecording(menu.ids[0])
            }
            DesignMenuItem {
                objectName: "menuDelete"
                text: "Delete\u2026"
                visible: menu.ids.length > 0
                enabled: pane.hasCoordinator && pane.deleteBusy === ""
                onTriggered: pane.deleting = table.deleteRequest(menu.ids)
            }
        }
    }

    // An alert opened from the row menu has no control to give the keys
    // back to: the list takes them.
    RetranscribeConfirmation {
        id: retranscribeConfirmation
        objectName: "retranscribeConfirmation"
        request: pane.confirming
        onConfirmed: pane.recordings.retranscribe(retranscribeConfirmation.ids)
        onDismissed: {
            pane.confirming = null;
            tableView.returnFocus();
        }
    }
    DeleteConfirmation {
        id: deleteConfirmation
        objectName: "deleteConfirmation"
        request: pane.deleting
        onConfirmed: {
            tableView.followRemoval(deleteConfirmation.ids);
            pane.recordings.deleteRecordings(deleteConfirmation.ids);
        }
        onDismissed: {
            pane.deleting = null;
            tableView.returnFocus();
        }
    }
}
