import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import QtQuick.Templates as T

// The content of the popover that names one speaker: a library voice for
// every recording (saved in the settings, even while a job runs), any
// other speaker for this recording only (an edit of the recording, only
// while no job runs). Built afresh for each showing.
FocusScope {
    id: root

    // {id, label, name, scope, sample} as the detail gives it.
    property var speaker
    required property RecordingDetailModel detail
    // Dismisses the popover; called by Cancel and after a save that worked.
    signal close

    property string name: speaker && speaker.name ? speaker.name : ""
    // The failure of the last library save; empty when none.
    property string error: ""

    readonly property string busy: detail.saveBusy
    readonly property var naming: DetailFormat.speakerNaming(speaker ? speaker.scope : "", busy)
    readonly property string sampleName: {
        const sample = speaker && speaker.sample ? String(speaker.sample) : "";
        return sample === "" ? "" : decodeURIComponent(sample.substring(sample.lastIndexOf("/") + 1));
    }

    implicitWidth: 300
    implicitHeight: column.implicitHeight + 24

    function save() {
        const naming = DetailFormat.speakerNaming(speaker.scope, detail.saveBusy);
        if (!naming.canSave)
            return;
        if (speaker.scope === "library") {
            detail.nameLibrarySpeaker(speaker.id, name, function (failure) {
                    root.error = failure;
                    if (failure === "")
                        root.close();
                });
        } else {
            detail.edit({
                    "speakerID": speaker.id,
                    "name": name
                }, function () {
                    root.close();
                });
        }
    }

    // Escape closes the popover rather than leaving the detail.
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
    Keys.onEscapePressed: root.close()

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 8

        Text {
            Accessible.name: text
            Layout.fillWidth: true
            text: "Name of " + (root.speaker ? root.speaker.label : "")
            font: Theme.captionSemibold
            color: Theme.text
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
        }
        TextField {
            id: field
            objectName: "speakerNameField"
            Layout.fillWidth: true
            focus: true
            placeholderText: "Name"
            text: root.name
            font: Theme.body
            Accessible.name: "Name"
            onTextEdited: root.name = text
            onAccepted: root.save()

            background: Rectangle {
                radius: 6
                color: Theme.controlBackground
                border.width: 1
                border.color: field.activeFocus ? Theme.accent : Theme.controlBorder
            }
        }
        DetailText {
            Layout.fillWidth: true
            text: DetailFormat.scope(root.speaker ? root.speaker.scope : "")
            wrapMode: Text.Wrap
        }
        DetailText {
            objectName: "speakerNameNote"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.naming.note
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "speakerNameError"
            Accessible.name: text
            Layout.fillWidth: true
            visible: text !== ""
            text: root.error
            font: Theme.caption
            color: Theme.danger
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            T.Button {
                visible: root.sampleName !== ""
                Layout.maximumWidth: 140
                Accessible.name: "Show " + root.sampleName
                contentItem: Text {
                    text: "Show " + root.sampleName
                    font: Theme.caption
                    color: Theme.accent
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                }
                background: null
                onClicked: Workspace.reveal(root.speaker.sample)
            }
            Item {
                Layout.fillWidth: true
            }
            DesignButton {
                objectName: "speakerNameCancel"
                text: "Cancel"
                onClicked: root.close()
            }
            DesignButton {
                objectName: "speakerNameSave"
                text: "Save"
                primary: true
                enabled: root.naming.canSave
                onClicked: root.save()
            }
        }
    }
}
