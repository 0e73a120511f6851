import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import QtQuick.Templates as T

// One recording of the archive, shown by the recordings pane while a
// recording is open: the top bar with Back and the recording's actions, the
// message of the last operation, and once the detail is loaded its header,
// the video picture, the player bar and the Transcript and Summary tabs.
// It holds the view state these share and routes Escape and Space; the
// model loads the detail and points the player at its media.
FocusScope {
    id: root

    required property RecordingDetailModel detail
    required property StatusModel status
    // The recordings list's model, whose transcribing again and deleting
    // the detail offers for its recording.
    required property RecordingsModel recordings

    // The user confirmed moving these recordings to the Trash.
    signal removalConfirmed(var ids)

    // The open recording's detail; null until it is read.
    readonly property OpenRecording recording: detail.recording
    readonly property Player player: detail.player
    // The recording's title as its header shows it: its date while it has none.
    readonly property string shownTitle: !recording ? "" : recording.title !== "" ? recording.title
                                                                             : DetailFormat.recordedLong(recording.startAt)

    // A screen reader names the recording as the keys move into it, before
    // the control that takes them.
    Accessible.role: Accessible.Pane
    Accessible.name: shownTitle

    property string tab: "transcript"
    // The id of the turn being played; undefined when none. Written by the tracker only.
    property var activeTurn: undefined
    // The title as typed while it is renamed; null otherwise.
    property var renaming: null
    // The pending confirmations: {ids, summary} and {ids, fromPlaud}.
    property var confirming: null
    property var deleting: null

    // The speaker whose chip opened the naming popover last; its chip made
    // anew by the reload after a save takes the keys back.
    property string namedSpeaker: ""

    readonly property bool editingTurn: turnEditor.turn !== undefined
    readonly property bool typing: editingTurn || renaming !== null

    TurnEditor {
        id: turnEditor
    }

    // The keys go to the recording shown, not to the list it replaced.
    Component.onCompleted: KeyboardFocus.put(backButton)

    function back() {
        detail.closeDetail();
    }

    function togglePlaying() {
        if (player.isPlaying)
            player.pause();
        else
            player.play();
    }

    // Writes the playing turn only when it changes.
    function trackActiveTurn() {
        if (!recording)
            return;
        const turn = detail.turns.activeTurn(player.time);
        if (turn !== activeTurn)
            activeTurn = turn;
    }

    Shortcut {
        sequence: "Escape"
        enabled: !root.typing
        onActivated: root.back()
    }
    Shortcut {
        sequence: "Space"
        enabled: !root.typing && !!root.recording && String(root.recording.audio) !== ""
        onActivated: root.togglePlaying()
    }

    RetranscribeConfirmation {
        id: retranscribeConfirmation
        objectName: "retranscribeConfirmation"
        request: root.confirming
        onConfirmed: root.recordings.retranscribe(retranscribeConfirmation.ids)
        onDismissed: root.confirming = null
    }
    DeleteConfirmation {
        id: deleteConfirmation
        objectName: "deleteConfirmation"
        request: root.deleting
        onConfirmed: {
            root.removalConfirmed(deleteConfirmation.ids);
            root.recordings.deleteRecordings(deleteConfirmation.ids);
        }
        onDismissed: root.deleting = null
    }

    component BarButton: DesignButton {
        property string help
        hoverEnabled: true
        ToolTip.visible: hovered && help !== ""
        ToolTip.text: help
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "topBar"
            Layout.fillWidth: true
            Layout.topMargin: 14
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            spacing: 8

            T.Button {
                id: backButton
                objectName: "back"
                hoverEnabled: true
                implicitWidth: backLabel.implicitWidth + 12
                implicitHeight: 28
                ToolTip.visible: hovered
                ToolTip.text: "Back to the list (Esc)"
                Accessible.name: "Back to Recordings"
                Accessible.description: ToolTip.text
                onClicked: root.back()

                contentItem: Item {
                    Row {
                        id: backLabel
                        x: 4
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2

                        LineIconView {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            icon: "chevronBack"
                            size: 16
                            color: Theme.secondaryText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Recordings"
                            font: Theme.body
                            color: Theme.secondaryText
                            textFormat: Text.PlainText
                        }
                    }
                }
                background: Item {
                    FocusRing {
                        shown: backButton.visualFocus
                    }
                }
            }
            Item {
                Layout.fillWidth: true
                Layout.minimumWidth: 8
            }
            BarButton {
                objectName: "showInFileManager"
                visible: !!root.recording
                text: "Show in File Manager"
                onClicked: Workspace.reveal(root.recording.folder)

                contentItem: Item {
                    implicitWidth: showLabel.implicitWidth
                    implicitHeight: showLabel.implicitHeight

                    Row {
                        id: showLabel
                        anchors.centerIn: parent
                        spacing: 6

                        LineIconView {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 14
                            height: 14
                            icon: "folder"
                            size: 14
                            color: Theme.secondaryText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Show in File Manager"
                            font: Theme.body
                            color: Theme.text
                            textFormat: Text.PlainText
                        }
                    }
                }
            }
            BarButton {
                objectName: "openVideo"
                visible: !!root.recording && String(root.recording.video) !== ""
                text: DetailFormat.openVideo
                help: "Open the video in the default player"
                onClicked: Workspace.open(root.recording.video)
            }
            BarButton {
                objectName: "retranscribe"
                visible: !!root.recording
                readonly property string reason: root.recordings.retranscribeUnavailableReason
                text: "Transcribe again…"
                enabled: reason === ""
                help: reason !== "" ? reason : "Transcribe this recording again"
                onClicked: root.confirming = {
                    "ids": [root.recording.id],
                    "summary": root.recordings.retranscribeSummaryOfDurations([root.recording.durationMs])
                }
            }
            BarButton {
                objectName: "delete"
                visible: !!root.recording
                readonly property string busy: root.detail.deleteBusy
                readonly property bool hasCoordinator: root.status.coordinator
                text: "Delete…"
                enabled: hasCoordinator && busy === ""
                help: !hasCoordinator ? "The settings cannot be read" : busy !== "" ? busy : "Move this recording to the Trash"
                onClicked: root.deleting = {
                    "ids": [root.recording.id],
                    "fromPlaud": root.recording.isFromPlaud
                }
            }
        }

        Text {
            objectName: "message"
            Accessible.name: text
            visible: root.status.message !== ""
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            text: root.status.message
            font: Theme.caption
            color: Theme.danger
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }

        Loader {
            objectName: "content"
            active: !!root.recording
            visible: active
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: content
        }
        Item {
            visible: !root.recording
            Layout.fillWidth: true
            Layout.fillHeight: true

            Text {
                objectName: "detailError"
                Accessible.name: text
                anchors.centerIn: parent
                visible: root.detail.detailError !== ""
                text: root.detail.detailError
                font: Theme.body
                color: Theme.secondaryText
                textFormat: Text.PlainText
            }
            Spinner {
                objectName: "loading"
                anchors.centerIn: parent
                visible: root.detail.detailError === ""
            }
        }
    }

    Component {
        id: content

        ColumnLayout {
            spacing: 0

            RecordingHeader {
                Layout.fillWidth: true
                Layout.topMargin: 14
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                view: root
                recording: root.recording
                detail: root.detail
            }
            // Made only for a video played as a picture: the video output
            // takes the player's picture while it exists.
            Loader {
                objectName: "picture"
                active: root.recording.mediaIsPicture
                visible: active
                Layout.topMargin: 14
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: Math.min(360, (root.width - 48) * 9 / 16)
                Layout.preferredWidth: Layout.preferredHeight * 16 / 9
                sourceComponent: PlayerPicture {
                    radius: 10
                    clip: true
                    player: root.player
                    Accessible.name: "Video"
                }
            }
            PlayerBar {
                Layout.topMargin: 14
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                player: root.player
                available: String(root.recording.audio) !== ""
            }
            // The tracker: follows the player's position, takes no space.
            Item {
                Connections {
                    target: root.player
                    function onTimeChanged() {
                        root.trackActiveTurn();
                    }
                }
                Component.onCompleted: root.trackActiveTurn()
            }
            RowLayout {
                objectName: "tabs"
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 20

                TabButton {
                    objectName: "transcriptTab"
                    text: "Transcript"
                    tab: "transcript"
                }
                TabButton {
                    objectName: "summaryTab"
                    text: "Summary"
                    tab: "summary"
                }
                Item {
                    Layout.fillWidth: true
                }
            }
            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.topMargin: -1
                implicitHeight: 1
                color: Theme.border
            }
            TranscriptList {
                objectName: "transcript"
                visible: root.tab === "transcript"
                Layout.fillWidth: true
                Layout.fillHeight: true
                recording: root.recording
                detail: root.detail
                status: root.status
                activeTurn: root.activeTurn
                isPlaying: root.player.isPlaying
                editor: turnEditor
            }
            SummaryView {
                objectName: "summary"
                visible: root.tab === "summary"
                Layout.fillWidth: true
                Layout.fillHeight: true
                recording: root.recording
                detail: root.detail
            }
        }
    }

    // A tab button, so that a screen reader meets a page tab: Qt takes a
    // control's role from its type, not from Accessible.role.
    component TabButton: T.TabButton {
        id: tabButton
        property string tab
        readonly property bool selected: root.tab === tab
        checkable: false
        autoExclusive: false
        // As wide as the label in bold, so that no tab moves when another
        // is selected.
        implicitWidth: boldLabel.implicitWidth
        implicitHeight: tabLabel.implicitHeight + 14
        Accessible.selected: selected
        // A screen reader's press is a click.
        Accessible.onPressAction: clicked()
        onClicked: root.tab = tab

        Text {
            id: boldLabel
            visible: false
            text: tabButton.text
            font: Theme.bodySemibold
            textFormat: Text.PlainText
        }

        contentItem: Item {
            Text {
                id: tabLabel
                y: 6
                anchors.horizontalCenter: parent.horizontalCenter
                text: tabButton.text
                font: tabButton.selected ? Theme.bodySemibold : Theme.body
                color: tabButton.selected ? Theme.text : Theme.secondaryText
                textFormat: Text.PlainText
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 2
                color: tabButton.selected ? Theme.text : "transparent"
            }
        }
        background: Item {
            FocusRing {
                shown: tabButton.visualFocus
            }
        }
    }
}
