import QtQuick

// "Plaud": what becomes of recordings deleted in the Plaud cloud.
SettingsSection {
    id: section

    property var model

    title: "Plaud"

    SettingsRow {
        label: "Move recordings deleted in Plaud to the Trash"
        caption: "Off: a recording deleted in Plaud stays in the archive."
        first: true

        SettingsSwitch {
            objectName: "trashRemoved"
            label: "Move recordings deleted in Plaud to the Trash"
            checked: !!section.model && section.model.settingsDraft.settings.trashRemovedRecordings
            onToggled: section.model.setDraftField("settings.trashRemovedRecordings", checked)
        }
    }
}
