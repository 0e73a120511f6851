import QtQuick
import QtQuick.Layouts
import Velmora

// The API keys of the providers that take one, each stored or removed on its
// own button, and the hint that says so.
ColumnLayout {
    id: section

    required property StatusModel status
    required property SettingsModel settings
    // The provider whose key field has the focus; empty for none.
    property string keyFocus

    signal focusChange(string provider)

    // The row of the provider, for scrolling to it; null for another name.
    function rowFor(provider) {
        for (let i = 0; i < rows.count; ++i)
            if (rows.itemAt(i).provider === provider)
                return rows.itemAt(i)
        return null
    }

    Layout.fillWidth: true
    spacing: 8

    SettingsSection {
        title: "API keys"

        Repeater {
            id: rows
            model: section.settings.keyedProviders

            delegate: KeyRow {
                required property string modelData
                required property int index

                objectName: "keyRow-" + modelData
                status: section.status
                settings: section.settings
                provider: modelData
                first: index === 0
                keyFocus: section.keyFocus
                onFocusChange: provider => section.focusChange(provider)
            }
        }
    }

    Text {
        objectName: "keysHint"
        Accessible.name: text
        Layout.maximumWidth: 490
        Layout.fillWidth: true
        text: "A key is checked with its provider and stored when you press its Save, and Remove deletes it at once; the Save above does not include them. ElevenLabs transcribes; Anthropic, OpenAI and OpenRouter clean up and name transcripts. Transcript text is sent to the provider of the chosen model; with OpenRouter also to the provider that serves the model. Local, a model server on this computer, needs no key, and its text stays on the computer."
        font: Theme.caption
        color: Theme.secondaryText
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}
