import QtQuick
import QtQuick.Layouts
import Velmora

// The copy of the archive in an S3-compatible bucket: its six settings in
// the draft, saved by the pane's Save, and the access key on its own Save.
ColumnLayout {
    id: section

    required property StatusModel status
    required property SettingsModel settings

    readonly property SettingsDraftFields draft: settings.draft
    // The key row, for scrolling to it.
    readonly property Item keyRow: keyRow

    Layout.fillWidth: true
    spacing: 8

    SettingsSection {
        title: "Storage"

        SettingsRow {
            label: "Keep a copy in S3-compatible storage"
            caption: "Every sync copies the archive to the bucket and brings what other computers copied"
            first: true

            SettingsSwitch {
                objectName: "storageEnabled"
                label: "Keep a copy in S3-compatible storage"
                checked: section.draft.storageEnabled
                onToggled: section.draft.storageEnabled = checked
            }
        }
        Repeater {
            model: [
                { key: "endpoint", label: "Endpoint", prompt: "https://<account>.r2.cloudflarestorage.com", width: 280 },
                { key: "region", label: "Region", prompt: "auto", width: 120 },
                { key: "bucket", label: "Bucket", prompt: "my-velmora", width: 280 },
                { key: "prefix", label: "Folder in the bucket", prompt: "velmora/", width: 280 }
            ]

            delegate: SettingsRow {
                required property var modelData

                label: modelData.label

                SettingsTextField {
                    objectName: "storage-" + modelData.key
                    Layout.preferredWidth: modelData.width
                    label: modelData.label
                    placeholderText: modelData.prompt
                    // The keys are names of the draft's fields.
                    text: section.draft[modelData.key]
                    onTextEdited: section.draft[modelData.key] = text
                }
            }
        }
        SettingsRow {
            label: "Upload videos"
            caption: "About 700 MB an hour of video"

            SettingsSwitch {
                objectName: "uploadVideos"
                label: "Upload videos"
                checked: section.draft.uploadVideos
                onToggled: section.draft.uploadVideos = checked
            }
        }
        StorageKeyRow {
            id: keyRow
            objectName: "storage-key"
            status: section.status
            settings: section.settings
        }
    }

    Text {
        Accessible.name: text
        Layout.maximumWidth: 490
        Layout.fillWidth: true
        text: "The access key is checked with the storage of the saved settings and stored when you press its Save; the Save above does not include it. Everything in a recording folder, video included, goes to the bucket."
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}
