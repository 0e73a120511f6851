import QtQuick
import QtQuick.Layouts
import Velmora

// "Transcription": on or off, the speech-to-text model (with the model files
// for the on-device engine), the language, the key terms for the providers
// that take them, the ElevenLabs rows and the attempts.
SettingsSection {
    id: section

    required property StatusModel status
    required property SettingsModel settings
    required property SpeechModelsModel speechModels

    readonly property var draft: settings.settingsDraft
    readonly property var transcription: draft.settings.transcription
    readonly property string provider: draft.speech.provider || ""
    readonly property string language: transcription.language || ""
    // Why a number of the section is not one the settings keep; empty while each is.
    readonly property string refusal: maxAttemptsField.refusal

    function set(field, value) {
        section.settings.setDraftField("settings.transcription." + field, value)
    }

    title: "Transcription"

    SettingsRow {
        label: "Transcribe recordings"
        first: true

        SettingsSwitch {
            objectName: "transcriptionEnabled"
            label: "Transcribe recordings"
            checked: !!section.transcription.enabled
            onToggled: section.set("enabled", checked)
        }
    }
    SettingsRow {
        label: "Speech-to-text model"

        ModelSelector {
            objectName: "speechSelector"
            status: section.status
            settings: section.settings
            choice: section.draft.speech
            capability: "speech"
            allowsNone: false
            draftFor: provider => section.settings.speechDraftFor(provider)
            onChosen: choice => section.settings.setDraftField("speech", choice)
        }
    }
    SpeechModelRow {
        objectName: "speechModelRow"
        visible: section.provider === "local"
        active: section.provider === "local"
        status: section.status
        settings: section.settings
        speechModels: section.speechModels
    }
    SettingsRow {
        label: "Language"

        MenuPicker {
            objectName: "language"
            title: "Language"
            value: section.language
            options: [{ text: "Czech (cs)", value: "cs" }, { text: "Automatic", value: "" }].concat(
                         section.language !== "" && section.language !== "cs"
                         ? [{ text: section.language, value: section.language }] : [])
            onPicked: value => section.set("language", value)
        }
    }
    SettingsRow {
        objectName: "keyTermsRow"
        visible: section.provider === "elevenlabs" || section.provider === "openrouter"
        label: "Key terms"
        caption: "One per line"

        KeyTermsEditor {
            objectName: "keyTerms"
            text: section.draft.keyterms || ""
            onEdited: text => section.settings.setDraftField("keyterms", text)
        }
    }
    SettingsRow {
        objectName: "warnBelowRow"
        visible: section.provider === "elevenlabs"
        label: "Warn below"

        SettingsTextField {
            id: warnBelow
            objectName: "warnBelow"
            Layout.preferredWidth: 56
            label: "Warn below, hours"
            text: SettingsNumber.hours(section.transcription.lowCreditHours || 0)

            function commit() {
                const typed = SettingsNumber.parseHours(text)
                if (typed !== undefined)
                    section.set("lowCreditHours", typed)
                text = Qt.binding(() => SettingsNumber.hours(section.transcription.lowCreditHours || 0))
            }
            onAccepted: commit()
            onEditingFinished: commit()
        }
        Text {
            Accessible.name: text
            text: "hours"
            font: Theme.body
            color: Theme.text
            textFormat: Text.PlainText
        }
    }
    SettingsRow {
        objectName: "deleteRemoteRow"
        visible: section.provider === "elevenlabs"
        label: "Delete the transcript at ElevenLabs after saving"

        SettingsSwitch {
            label: "Delete the transcript at ElevenLabs after saving"
            checked: !!section.transcription.deleteRemote
            onToggled: section.set("deleteRemote", checked)
        }
    }
    SettingsRow {
        objectName: "speakerLibraryRow"
        visible: section.provider === "elevenlabs"
        label: "Recognise speakers from the ElevenLabs speaker library"

        SettingsSwitch {
            label: "Recognise speakers from the ElevenLabs speaker library"
            checked: !!section.transcription.useSpeakerLibrary
            onToggled: section.set("useSpeakerLibrary", checked)
        }
    }
    SettingsRow {
        objectName: "maxAttemptsRow"
        label: "Give up after"
        caption: maxAttemptsField.refusal
        captionIsError: true

        NumberField {
            id: maxAttemptsField
            objectName: "maxAttempts"
            value: section.transcription.maxAttempts || 0
            from: 1
            to: 10
            label: "Attempts"
            onEdited: value => section.set("maxAttempts", value)
        }
        Text {
            Accessible.name: text
            text: "attempts"
            font: Theme.body
            color: Theme.text
            textFormat: Text.PlainText
        }
    }
}
