import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// One provider's API key: stored or not, and the controls to store, change
// or remove it, each key job on its own button. What is typed stays in the
// row until Save, Change or Cancel empties it.
SettingsRow {
    id: row

    required property StatusModel status
    required property SettingsModel settings
    property string provider
    // The provider whose key field has the focus; empty for none.
    property string keyFocus

    // The focus moved into this row's field, or out of it (empty).
    signal focusChange(string provider)

    readonly property var snapshot: status.snapshot
    readonly property bool hasSnapshot: !!snapshot
    readonly property string presence: hasSnapshot ? snapshot.modelKeys[provider] : ""
    readonly property bool stored: presence === "file" || presence === "environment"
    readonly property bool editing: settings.editingModelKeys.indexOf(provider) >= 0
    readonly property bool showsField: hasSnapshot && (stored ? editing : true)
    readonly property string running: status.running
    readonly property bool jobRuns: running !== ""
    readonly property bool hasCoordinator: status.coordinator
    readonly property string displayName: settings.providerName(provider)
    // What the row's buttons name to a screen reader: the rows' buttons
    // would otherwise all be called alike.
    readonly property string keyName: displayName + " API key"
    readonly property var captions: ({
            "": "Reading…",
            missing: "Not stored",
            file: "Stored",
            environment: "From the environment",
            unreadable: "The stored key file cannot be read"
        })

    // The wide arrangement, the controls beside the label, while it fits;
    // else the controls go under the label and the field takes what is there.
    readonly property real wideWidth: {
        const widths = (showsField ? [190] : []).concat([saveButton, cancelButton, changeButton, removeButton]
                                                        .filter(button => button.shown).map(button => button.implicitWidth))
        return 28 + labelWidth + 16 + widths.reduce((sum, width) => sum + width, 0) + 8 * Math.max(0, widths.length - 1)
    }
    readonly property bool narrow: width > 0 && width < wideWidth
    // Arranged after the layout pass that set the width: a height changed
    // within that pass is not seen by the enclosing layouts, which would keep
    // the box as tall as the rows were while the width was still growing.
    onNarrowChanged: Qt.callLater(row.arrange)
    function arrange() {
        controlsBelow = narrow
    }

    // Why the provider refused the last key saved here; empty when it did not.
    readonly property string refusal: settings.keyRefusals.find(r => r.row === provider)?.text ?? ""
    // The stored key was refused when it was used; empty while it was not.
    readonly property string rejection: stored && snapshot.keyRejections[provider] || ""

    label: displayName
    caption: refusal !== "" ? refusal : rejection !== "" ? rejection : captions[presence]
    captionIsError: refusal !== "" || rejection !== "" || presence === "unreadable"

    function setEditing(on) {
        const providers = settings.editingModelKeys.filter(p => p !== provider)
        settings.editingModelKeys = on ? providers.concat([provider]) : providers
    }
    function focusField() {
        if (row.keyFocus === row.provider && field.visible)
            field.forceActiveFocus()
    }
    function save() {
        const typed = field.text
        if (typed.trim() === "" || row.jobRuns)
            return
        field.clear()
        if (row.keyFocus === row.provider)
            row.focusChange("")
        row.settings.saveModelKey(row.provider, typed)
    }
    function runs(kind) {
        return row.running === kind && row.settings.modelKeyJobProvider === row.provider
    }

    onKeyFocusChanged: focusField()
    onShowsFieldChanged: {
        if (!showsField && keyFocus === provider)
            focusChange("")
        else
            Qt.callLater(focusField)
    }

    SettingsTextField {
        id: field
        objectName: "keyField"
        visible: row.showsField
        Layout.preferredWidth: row.controlsBelow ? 260 : 190
        Layout.minimumWidth: 120
        Layout.maximumWidth: row.controlsBelow ? 260 : 190
        Layout.fillWidth: row.controlsBelow
        echoMode: TextInput.Password
        ownsReturn: true
        placeholderText: row.keyName
        label: row.keyName
        onAccepted: row.save()
        onActiveFocusChanged: {
            if (activeFocus)
                row.focusChange(row.provider)
            else if (row.keyFocus === row.provider)
                row.focusChange("")
        }
    }
    JobButton {
        id: saveButton

        readonly property bool shown: row.showsField

        objectName: "saveKey"
        visible: shown
        title: "Save"
        accessibleName: "Save " + row.keyName
        kind: "saveModelKey"
        primary: true
        isRunning: row.runs("saveModelKey")
        runningKind: row.running
        hasCoordinator: row.hasCoordinator
        enabled: field.text.trim() !== ""
        onClicked: row.save()
    }
    DesignButton {
        id: cancelButton

        readonly property bool shown: row.showsField && row.stored

        objectName: "cancelKey"
        visible: shown
        text: "Cancel"
        Accessible.name: "Cancel " + row.keyName
        onClicked: {
            field.clear()
            if (row.keyFocus === row.provider)
                row.focusChange("")
            row.setEditing(false)
        }
    }
    DesignButton {
        id: changeButton

        readonly property bool shown: row.hasSnapshot && !row.showsField

        objectName: "changeKey"
        visible: shown
        text: "Change…"
        Accessible.name: "Change " + row.keyName + "…"
        enabled: !row.jobRuns
        onClicked: {
            field.clear()
            row.setEditing(true)
            Qt.callLater(() => row.focusChange(row.provider))
        }
    }
    JobButton {
        id: removeButton

        readonly property bool shown: row.presence === "file" && !row.showsField || row.presence === "unreadable"

        objectName: "removeKey"
        visible: shown
        title: "Remove"
        accessibleName: "Remove " + row.keyName
        kind: "removeModelKey"
        isRunning: row.runs("removeModelKey")
        runningKind: row.running
        hasCoordinator: row.hasCoordinator
        onClicked: row.settings.removeModelKey(row.provider)
    }
}
