import QtQuick
import QtQuick.Layouts
import Velmora

// "Cleanup and names": on or off, the cleanup and summary models, the local
// server's address while one of them runs there, and the folder names.
SettingsSection {
    id: section

    required property StatusModel status
    required property SettingsModel settings

    readonly property var draft: settings.settingsDraft
    readonly property var processing: draft.settings.processing
    readonly property bool bothNone: !draft.cleanup.provider && !draft.summary.provider
    readonly property bool usesServerHere: draft.cleanup.provider === "local" || draft.summary.provider === "local"

    function set(field, value) {
        section.settings.setDraftField("settings.processing." + field, value)
    }

    title: "Cleanup and names"

    SettingsRow {
        objectName: "processingRow"
        label: "Clean up and name transcripts"
        caption: section.bothNone ? "Off while both models are None" : ""
        // Choosing a model ends the caption; the rows keep their place.
        keepsCaptionLine: true
        first: true

        // The switch keeps the stored choice and stays usable, so choosing a
        // model brings cleanup back as it was; while both models are None it
        // is drawn held and says why.
        SettingsSwitch {
            objectName: "processingEnabled"
            label: "Clean up and name transcripts"
            held: section.bothNone
            Accessible.description: section.bothNone ? "Off while both models are None" : ""
            checked: !!section.processing.enabled
            onToggled: section.set("enabled", checked)
        }
    }
    Repeater {
        model: [
            { key: "cleanup", label: "Cleanup model", caption: "Cleans each transcript turn by turn" },
            { key: "summary", label: "Summary model", caption: "Writes the recording's name and summary" }
        ]

        delegate: SettingsRow {
            required property var modelData

            label: modelData.label
            caption: modelData.caption

            ModelSelector {
                objectName: modelData.key + "Selector"
                status: section.status
                settings: section.settings
                choice: section.draft[modelData.key]
                capability: "text"
                allowsNone: true
                onChosen: choice => section.settings.setDraftField(modelData.key, choice)
            }
        }
    }
    SettingsRow {
        objectName: "localServerRow"
        visible: section.usesServerHere
        label: "Local server"
        caption: "LM Studio's address; the models are listed after Save"

        SettingsTextField {
            objectName: "localServer"
            Layout.preferredWidth: 220
            label: "Local server"
            text: section.processing.localBase || ""
            onTextEdited: section.set("localBase", text)
        }
    }
    SettingsRow {
        label: "Add the name to the folder"

        SettingsSwitch {
            objectName: "renameFolders"
            label: "Add the name to the folder"
            checked: !!section.processing.renameFolders
            onToggled: section.set("renameFolders", checked)
        }
    }
}
