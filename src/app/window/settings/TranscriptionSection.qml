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

    readonly property SettingsDraftFields draft: settings.draft
    readonly property string provider: draft.speech.provider
    readonly property string language: draft.language
    // Why a number of the section is not one the settings keep; empty while each is.
    readonly property string refusal: maxAttemptsField.refusal

    title: "Transcription"

    SettingsRow {
        label: "Transcribe recordings"
        first: true

        SettingsSwitch {
            objectName: "transcriptionEnabled"
            label: "Transcribe recordings"
            checked: section.draft.transcriptionEnabled
            onToggled: section.draft.transcriptionEnabled = checked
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
            onChosen: choice => section.draft.setSpeech(choice.provider, choice.model)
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
            onPicked: value => section.draft.language = value
        }
    }
    SettingsRow {
        objectName: "keyTermsRow"
        visible: section.provider === "elevenlabs" || section.provider === "openrouter"
        label: "Key terms"
        caption: "One per line"

        KeyTermsEditor {
            objectName: "keyTerms"
            text: section.draft.keyterms
            onEdited: text => section.draft.keyterms = text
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
            text: SettingsNumber.hours(section.draft.lowCreditHours)

            function commit() {
                const typed = SettingsNumber.parseHours(text)
                if (typed !== undefined)
                    section.draft.lowCreditHours = typed
                text = Qt.binding(() => SettingsNumber.hours(section.draft.lowCreditHours))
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
            checked: section.draft.deleteRemote
            onToggled: section.draft.deleteRemote = checked
        }
    }
    SettingsRow {
        objectName: "speakerLibraryRow"
        visible: section.provider === "elevenlabs"
        label: "Recognise speakers from the ElevenLabs speaker library"

        SettingsSwitch {
            label: "Recognise speakers from the ElevenLabs speaker library"
            checked: section.draft.useSpeakerLibrary
            onToggled: section.draft.useSpeakerLibrary = checked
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
            value: section.draft.transcriptionMaxAttempts
            from: 1
            to: 10
            label: "Attempts"
            onEdited: value => section.draft.transcriptionMaxAttempts = value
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
