import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The top of a loaded recording detail: the title, renamed in place; the
// facts (when, how long, the state in the archive, where from); the chips
// of the speakers. The rename state (`renaming`, the title as typed, or
// null) belongs to the detail view, which outlives reloads of the detail.
ColumnLayout {
    id: header

    // The detail view, whose `renaming` this reads and writes.
    property var view
    // The loaded detail.
    property OpenRecording recording
    required property RecordingDetailModel detail

    readonly property bool renaming: view.renaming !== null
    readonly property string busy: detail.saveBusy
    readonly property string recorded: DetailFormat.recordedLong(recording.startAt)
    // The state of the recording's row in the list, empty without a row.
    readonly property recordingStateLabel stateLabel: detail.stateLabel
    readonly property var toneColours: ({
            "normal": Theme.secondaryText,
            "active": Theme.accent,
            "done": Theme.success,
            "danger": Theme.danger
        })

    spacing: 10

    // The field hides once the title is saved or the rename cancelled: the
    // rename button, shown again, takes the keys the field held.
    onRenamingChanged: if (!renaming)
                           KeyboardFocus.returnTo(renameButton)

    function startRenaming() {
        view.renaming = recording.title;
        titleField.forceActiveFocus();
    }

    function saveTitle() {
        if (view.renaming === null || detail.saveBusy !== "")
            return;
        detail.edit({
                "title": view.renaming
            }, function () {
                header.view.renaming = null;
            });
    }

    RowLayout {
        objectName: "titleRow"
        visible: !header.renaming
        Layout.fillWidth: true
        spacing: 8

        Text {
            objectName: "title"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            Layout.fillWidth: true
            text: header.view.shownTitle
            font: Theme.detailTitle
            color: Theme.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            // Marks stacked on one letter stay off Back and the actions above.
            clip: true

            TapHandler {
                onTapped: header.startRenaming()
            }
        }
        IconButton {
            id: renameButton
            objectName: "rename"
            lineIcon: "edit"
            iconColor: Theme.secondaryText
            Accessible.name: "Rename"
            onClicked: header.startRenaming()

            HelpTip {
                objectName: "renameHelp"
                control: renameButton
                text: "Rename"
            }
        }
    }

    ColumnLayout {
        objectName: "renameField"
        visible: header.renaming
        Layout.fillWidth: true
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            TextField {
                id: titleField
                objectName: "titleField"
                Layout.fillWidth: true
                placeholderText: "Name"
                Accessible.name: "Title"
                font: Theme.detailTitle
                text: header.view.renaming !== null ? header.view.renaming : ""
                onTextEdited: header.view.renaming = text
                onAccepted: header.saveTitle()
                // Escape cancels the rename, whatever else of the detail binds it.
                Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape && titleField.visible
                Keys.onEscapePressed: header.view.renaming = null

                background: Rectangle {
                    radius: 6
                    color: Theme.controlBackground
                    border.width: 1
                    border.color: titleField.activeFocus ? Theme.accent : Theme.controlBorder
                }
            }
            DesignButton {
                objectName: "renameCancel"
                text: "Cancel"
                onClicked: header.view.renaming = null
            }
            DesignButton {
                objectName: "renameSave"
                text: "Save"
                primary: true
                enabled: header.busy === ""
                onClicked: header.saveTitle()
            }
        }
        DetailText {
            objectName: "renameHint"
            Layout.fillWidth: true
            text: header.busy !== "" ? header.busy : DetailFormat.renameHint(header.detail.renameFolders)
            wrapMode: Text.Wrap
        }
    }

    RowLayout {
        objectName: "facts"
        Layout.fillWidth: true
        spacing: 14

        Fact {
            text: header.recorded
        }
        Fact {
            text: DetailFormat.duration(header.recording.durationMs)
        }
        Fact {
            objectName: "stateLabel"
            visible: header.stateLabel.text !== ""
            text: header.stateLabel.text
            color: header.toneColours[header.stateLabel.tone] || Theme.secondaryText
        }
        Fact {
            visible: text !== ""
            text: header.recording.origin
        }
        Item {
            Layout.fillWidth: true
        }
    }

    component Fact: Text {
        Accessible.name: text
        font: Theme.body
        color: Theme.secondaryText
        textFormat: Text.PlainText
    }

    ChipFlow {
        objectName: "speakers"
        visible: header.recording.speakers.length > 0
        Layout.fillWidth: true
        spacing: 6

        Item {
            implicitWidth: speakersLabel.implicitWidth + 6
            implicitHeight: 26

            Text {
                id: speakersLabel
                Accessible.name: text
                anchors.verticalCenter: parent.verticalCenter
                text: "Speakers"
                font: Theme.body
                color: Theme.secondaryText
                textFormat: Text.PlainText
            }
        }
        Repeater {
            model: header.recording.speakers
            SpeakerChip {
                id: chip
                required property var modelData
                objectName: "chip_" + modelData.id
                speaker: modelData
                detail: header.detail
                onNamingChanged: if (naming) header.view.namedSpeaker = modelData.id
                // A name saved makes the chips anew: the new chip of that
                // speaker takes the keys its old one had.
                Component.onCompleted: {
                    if (modelData.id !== header.view.namedSpeaker)
                        return;
                    header.view.namedSpeaker = "";
                    KeyboardFocus.returnTo(chip);
                }
            }
        }
    }
}
