import QtQuick
import QtQuick.Layouts
import Velmora

// The overview's card of a hosted speech engine other than ElevenLabs: the
// provider and the configured model, and the way to its key when it is missing.
ColumnLayout {
    id: root

    required property StatusModel status
    // For the provider's name and the way to its key.
    required property SettingsModel settings
    // The engine's provider by case name ("openai", ...).
    property string provider

    readonly property SnapshotView snapshot: status.snapshot
    readonly property ConfigView config: status.config
    readonly property string presence: snapshot && snapshot.modelKeys[provider] ? snapshot.modelKeys[provider]
                                                                                : "missing"
    readonly property bool keyPresent: presence === "file" || presence === "environment"

    Layout.fillWidth: true
    Layout.fillHeight: true
    spacing: 8

    CardHeading {
        text: "Transcription"
    }

    Text {
        objectName: "provider"
        Accessible.name: text
        Layout.fillWidth: true
        text: root.settings.providerName(root.provider)
        font: Theme.value
        color: Theme.text
        textFormat: Text.PlainText
    }

    Text {
        objectName: "transcriptionModel"
        Accessible.name: text
        visible: root.config !== null
        Layout.fillWidth: true
        text: root.config ? root.config.transcriptionModel : ""
        font: Theme.caption
        color: Theme.secondaryText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    // Always there: it keeps the card's content at the top.
    CardButtons {
        DesignButton {
            objectName: "addKey"
            visible: root.snapshot !== null && !root.keyPresent
            text: "Add the key\u2026"
            onClicked: root.settings.showKey(root.provider)
        }
    }
}
