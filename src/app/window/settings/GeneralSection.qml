import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// "General": the archive folder, the sync interval, start at login, and the
// update rows. Start at login and the update controls act at once; the rest
// edits the draft.
SettingsSection {
    id: section

    required property SettingsModel settings
    // The update status, its summary and the update actions.
    required property UpdatesModel updates
    // Why the last change of the start-at-login switch failed; empty when it did not.
    property string loginError

    // The archive folder's "Choose…".
    signal chooseFolder
    signal startAtLoginToggled(bool on)

    readonly property SettingsDraftFields draft: settings.draft
    readonly property var update: updates.status ? updates.status : null
    // Why a number of the section is not one the settings keep; empty while each is.
    readonly property string refusal: intervalField.refusal

    title: "General"

    SettingsRow {
        label: "Archive folder"
        first: true

        Text {
            objectName: "archiveFolder"
            Accessible.name: text
            Layout.maximumWidth: 320
            text: section.draft.dataDir
            font: Theme.body
            color: Theme.secondaryText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
        DesignButton {
            objectName: "chooseFolder"
            text: "Choose…"
            onClicked: section.chooseFolder()
        }
    }
    SettingsRow {
        objectName: "intervalRow"
        label: "Sync every"
        caption: intervalField.refusal
        captionIsError: true

        NumberField {
            id: intervalField
            objectName: "interval"
            value: section.draft.intervalMinutes
            from: 1
            to: 240
            label: "Minutes between syncs"
            onEdited: value => section.draft.intervalMinutes = value
        }
        Text {
            Accessible.name: text
            text: "minutes"
            font: Theme.body
            color: Theme.text
            textFormat: Text.PlainText
        }
    }
    SettingsRow {
        objectName: "startAtLoginRow"
        label: "Start at login"
        caption: section.loginError
        captionIsError: true

        SettingsSwitch {
            objectName: "startAtLogin"
            label: "Start at login"
            checked: section.settings.startAtLogin
            onToggled: {
                const on = checked
                // The switch shows the login item's state, not what was clicked.
                checked = Qt.binding(() => section.settings.startAtLogin)
                section.startAtLoginToggled(on)
            }
        }
    }
    SettingsRow {
        objectName: "versionRow"
        label: "Version " + section.settings.version
        caption: section.updates.summary

        DesignButton {
            objectName: "downloadUpdate"
            visible: !!section.update && !!section.update.downloadable
            text: "Download…"
            onClicked: section.updates.openDownloadPage()
        }
        Item {
            objectName: "checkingSpinner"
            visible: !!section.update && section.update.checking
            implicitWidth: 28
            implicitHeight: 28

            Spinner {
                anchors.centerIn: parent
                running: parent.visible
            }
        }
        DesignButton {
            objectName: "checkNow"
            visible: !section.update || !section.update.checking
            text: "Check now"
            enabled: !!section.update && section.update.environmentAllows
            onClicked: section.updates.checkForUpdates()
        }
    }
    SettingsRow {
        label: "Check for updates every day"
        caption: "Tells you when a version is there; you install it from the download page"

        SettingsSwitch {
            objectName: "updatesCheck"
            label: "Check for updates every day"
            checked: section.draft.updatesCheck
            onToggled: section.draft.updatesCheck = checked
        }
    }
}
