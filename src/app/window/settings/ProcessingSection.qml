import QtQuick
import QtQuick.Layouts
import Velmora

// "Cleanup and names": on or off, the cleanup and summary models, the local
// server's address while one of them runs there, and the folder names.
SettingsSection {
    id: section

    required property StatusModel status
    required property SettingsModel settings

    readonly property SettingsDraftFields draft: settings.draft
    readonly property bool bothNone: !draft.cleanup.provider && !draft.summary.provider
    readonly property bool usesServerHere: draft.cleanup.provider === "local" || draft.summary.provider === "local"

    // The row of one text model choice of the draft.
    component TextModelRow: SettingsRow {
        id: row

        // Names the row's selector: "cleanup" or "summary".
        required property string use
        required property modelDraft choice

        signal chosen(string provider, string model)

        ModelSelector {
            objectName: row.use + "Selector"
            status: section.status
            settings: section.settings
            choice: row.choice
            capability: "text"
            allowsNone: true
            onChosen: choice => row.chosen(choice.provider, choice.model)
        }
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
            checked: section.draft.processingEnabled
            onToggled: section.draft.processingEnabled = checked
        }
    }
    TextModelRow {
        use: "cleanup"
        label: "Cleanup model"
        caption: "Cleans each transcript turn by turn"
        choice: section.draft.cleanup
        onChosen: (provider, model) => section.draft.setCleanup(provider, model)
    }
    TextModelRow {
        use: "summary"
        label: "Summary model"
        caption: "Writes the recording's name and summary"
        choice: section.draft.summary
        onChosen: (provider, model) => section.draft.setSummary(provider, model)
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
            text: section.draft.localBase
            onTextEdited: section.draft.localBase = text
        }
    }
    SettingsRow {
        label: "Add the name to the folder"

        SettingsSwitch {
            objectName: "renameFolders"
            label: "Add the name to the folder"
            checked: section.draft.renameFolders
            onToggled: section.draft.renameFolders = checked
        }
    }
}
