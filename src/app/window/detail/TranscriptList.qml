import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The transcript of the open recording, one TurnRow per turn, built as they
// scroll into view. While the recording plays and no turn is edited, a
// change of the playing turn brings that turn's row to the middle.
Item {
    id: list

    // The loaded detail ({audio, ...}).
    property OpenRecording recording
    required property RecordingDetailModel detail
    required property StatusModel status
    // The id of the turn being played; undefined when none.
    property var activeTurn
    property bool isPlaying: false
    property TurnEditor editor

    ReadingList {
        id: view
        anchors.fill: parent
        content: "Transcript"
        spacing: 2
        topMargin: 10
        bottomMargin: 20
        leftMargin: 12
        rightMargin: 12
        // A reload of the detail updates the rows in place and keeps the scroll position.
        model: list.detail.turns

        delegate: TurnRow {
            objectName: "turn" + turnID
            width: view.width - view.leftMargin - view.rightMargin
            isActive: list.activeTurn !== undefined && list.activeTurn === turnID
            canPlay: !!list.recording && String(list.recording.audio) !== ""
            editor: list.editor
            detail: list.detail
            status: list.status
        }
    }

    NumberAnimation {
        id: follow
        target: view
        property: "contentY"
        duration: 250
        easing.type: Easing.InOutQuad
    }

    onActiveTurnChanged: {
        if (!isPlaying || editor.turn !== undefined || activeTurn === undefined)
            return;
        const index = detail.turns.rowOf(activeTurn);
        if (index < 0)
            return;
        const from = view.contentY;
        view.positionViewAtIndex(index, ListView.Center);
        const to = view.contentY;
        view.contentY = from;
        follow.from = from;
        follow.to = to;
        follow.restart();
    }
}
