import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Velmora

// The settings pane: edits the settings model's draft in six sections and
// saves it with Save; the keys and the start-at-login switch are stored at
// once by their own controls. Other views ask it, through the settings
// model, to bring a key row into view.
Rectangle {
    id: pane

    required property StatusModel status
    required property SettingsModel settings
    required property SpeechModelsModel speechModels
    // The update status, its summary and the update actions.
    required property UpdatesModel updates
    // The refusal of the draft, of the save or of a folder; empty when none.
    property string error
    // The last save succeeded, until something clears it.
    property bool saved: false
    // Why the last change of the start-at-login switch failed.
    property string loginError
    // The provider whose key field has the keyboard focus; empty for none.
    property string keyFocus
    readonly property string keyRequest: settings.keyFieldRequest
    readonly property bool ready: !!status.snapshot
    readonly property bool storageKeyRequest: settings.storageKeyFieldRequest
    // The draft holds changes that Save would store.
    readonly property bool unsaved: settings.unsaved

    color: Theme.background

    function load() {
        pane.settings.loadSettingsDraft()
    }
    function save() {
        // A number being typed is committed before the draft is read.
        scroller.forceActiveFocus()
        // A number the settings cannot keep stays as typed, and nothing is
        // saved until it is mended.
        const refused = general.refusal || transcription.refusal
        if (refused !== "") {
            pane.error = refused
            pane.saved = false
            return
        }
        // The model reads the draft again after a save, also when the pane
        // is gone by then.
        pane.settings.saveSettings(failure => {
            pane.error = failure
            pane.saved = failure === ""
        })
    }
    function choose(folder) {
        taken(pane.settings.chooseArchiveFolder(folder))
    }
    // The outcome of an archive folder choice: undefined when nothing was chosen.
    function taken(refusal) {
        if (refusal === undefined)
            return
        pane.error = refusal
        if (refusal === "")
            pane.saved = false
    }
    function setStartAtLogin(on) {
        pane.settings.setStartAtLogin(on, failure => pane.loginError = failure)
    }
    // Scrolls so that the item's middle is in the middle of the visible area, as far as the content allows.
    function scrollToCentre(item) {
        if (!item)
            return
        const middle = item.mapToItem(scroller.contentItem, 0, item.height / 2).y
        const top = Math.max(0, Math.min(middle - scroller.height / 2, scroller.contentHeight - scroller.height))
        scrollAnimation.to = top
        scrollAnimation.restart()
    }

    // The key-row request, carried out 50 ms after it was made or after the
    // first snapshot arrived; a newer request replaces a waiting one.
    onKeyRequestChanged: keyRequestTimer.restartFor()
    onReadyChanged: keyRequestTimer.restartFor()
    onStorageKeyRequestChanged: storageKeyTimer.restartFor()

    Timer {
        id: keyRequestTimer

        property string provider

        function restartFor() {
            stop()
            provider = pane.keyRequest
            if (provider !== "" && pane.ready)
                start()
        }

        interval: 50
        onTriggered: {
            if (pane.keyRequest !== provider)
                return
            pane.scrollToCentre(keys.rowFor(provider))
            pane.keyFocus = provider
            pane.settings.keyFieldRequest = ""
        }
    }
    Timer {
        id: storageKeyTimer

        function restartFor() {
            stop()
            if (pane.storageKeyRequest)
                start()
        }

        interval: 50
        onTriggered: {
            pane.scrollToCentre(storage.keyRow)
            pane.settings.storageKeyFieldRequest = false
        }
    }

    // Coming into view: the draft is filled unless it already was, and the
    // outcome of an earlier visit is forgotten.
    function appear() {
        if (!settings.draft.loaded)
            load()
        error = ""
        saved = false
        keyRequestTimer.restartFor()
        storageKeyTimer.restartFor()
    }
    Component.onCompleted: appear()

    Shortcut {
        objectName: "saveShortcut"
        sequences: ["Return", "Enter"]
        // Return belongs to a key field (an API key or the storage key) while
        // one has the focus, and to the key terms while they are edited.
        readonly property var focused: pane.Window.activeFocusItem
        enabled: pane.keyFocus === "" && pane.visible
                 && !(focused && (focused.ownsReturn === true || focused.objectName === "keyTermsText"))
        onActivated: pane.save()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PaneHeader {
            title: "Settings"
            // Save stands at the end of the form, however wide the window.
            contentWidth: content.width

            // At most 420 wide: a long message wraps to a second line.
            Item {
                visible: pane.error !== ""
                implicitWidth: Math.min(saveError.implicitWidth, 420)
                implicitHeight: saveError.implicitHeight

                Text {
                    id: saveError
                    objectName: "saveError"
                    Accessible.name: text
                    width: parent.width
                    text: pane.error
                    font: Theme.caption
                    color: Theme.danger
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignRight
                    textFormat: Text.PlainText
                }
            }
            Text {
                objectName: "unsavedNote"
                Accessible.name: text
                visible: pane.error === "" && pane.unsaved
                text: "Unsaved changes"
                font: Theme.caption
                color: Theme.secondaryText
                textFormat: Text.PlainText
            }
            Text {
                objectName: "savedNote"
                Accessible.name: text
                visible: pane.error === "" && pane.saved && !pane.unsaved
                text: "Saved"
                font: Theme.caption
                color: Theme.secondaryText
                textFormat: Text.PlainText
            }
            DesignButton {
                objectName: "saveSettings"
                text: "Save"
                primary: true
                onClicked: pane.save()
            }
        }

        Flickable {
            id: scroller
            objectName: "settingsScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AlwaysOn
                Accessible.name: "Settings"
            }

            NumberAnimation on contentY {
                id: scrollAnimation
                running: false
                duration: 250
                easing.type: Easing.InOutQuad
            }

            ColumnLayout {
                id: content
                objectName: "settingsForm"
                x: 24
                y: 20
                width: Math.min(720, scroller.width - 48)
                spacing: 24

                GeneralSection {
                    id: general
                    settings: pane.settings
                    updates: pane.updates
                    loginError: pane.loginError
                    onChooseFolder: pane.taken(pane.settings.pickArchiveFolder())
                    onStartAtLoginToggled: on => pane.setStartAtLogin(on)
                }
                StorageSection {
                    id: storage
                    status: pane.status
                    settings: pane.settings
                }
                PlaudSettingsSection {
                    settings: pane.settings
                }
                KeysSection {
                    id: keys
                    status: pane.status
                    settings: pane.settings
                    keyFocus: pane.keyFocus
                    onFocusChange: provider => pane.keyFocus = provider
                }
                TranscriptionSection {
                    id: transcription
                    objectName: "transcriptionSection"
                    status: pane.status
                    settings: pane.settings
                    speechModels: pane.speechModels
                }
                ProcessingSection {
                    status: pane.status
                    settings: pane.settings
                }
            }
        }
    }
}
