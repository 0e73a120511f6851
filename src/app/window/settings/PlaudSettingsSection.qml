import QtQuick
import Velmora

// "Plaud": what becomes of recordings deleted in the Plaud cloud.
SettingsSection {
    id: section

    required property SettingsModel settings

    title: "Plaud"

    SettingsRow {
        label: "Move recordings deleted in Plaud to the Trash"
        caption: "Off: a recording deleted in Plaud stays in the archive."
        first: true

        SettingsSwitch {
            objectName: "trashRemoved"
            label: "Move recordings deleted in Plaud to the Trash"
            checked: section.settings.draft.trashRemovedRecordings
            onToggled: section.settings.draft.trashRemovedRecordings = checked
        }
    }
}
