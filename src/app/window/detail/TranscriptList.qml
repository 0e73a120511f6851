import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The transcript of the open recording, one TurnRow per turn, built as they
// scroll into view. While the recording plays and no turn is edited, a
// change of the playing turn brings that turn's row to the middle.
Item {
    id: list

    // The loaded detail ({turns, speakers, audio, ...}).
    property var detail
    // The id of the turn being played; undefined when none.
    property var activeTurn
    property bool isPlaying: false
    property TurnEditor editor
    property var model

    readonly property var turns: detail ? detail.turns : []
    // Speaker by id, the first of a repeated id winning.
    readonly property var speakers: {
        const byID = {};
        for (const speaker of (detail ? detail.speakers : []))
            if (!(speaker.id in byID))
                byID[speaker.id] = speaker;
        return byID;
    }
    // A count rather than the turns themselves, so that a reload of the
    // detail updates the rows in place and keeps the scroll position.
    readonly property int turnCount: turns.length

    ReadingList {
        id: view
        anchors.fill: parent
        spacing: 2
        topMargin: 10
        bottomMargin: 20
        leftMargin: 12
        rightMargin: 12
        model: list.turnCount

        delegate: TurnRow {
            required property int index

            objectName: "turn" + turn.id
            width: view.width - view.leftMargin - view.rightMargin
            turn: list.turns[index]
            speaker: turn.speakerID !== "" && turn.speakerID in list.speakers ? list.speakers[turn.speakerID] : null
            isActive: list.activeTurn !== undefined && list.activeTurn === turn.id
            isEdited: turn.edited
            unedited: turn.uneditedText
            canPlay: !!list.detail && String(list.detail.audio) !== ""
            editor: list.editor
            model: list.model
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
        const index = turns.findIndex(turn => turn.id === activeTurn);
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
