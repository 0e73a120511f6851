import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The storage access key: checked with the storage of the saved settings and
// stored on its own Save, changed or removed. What is typed stays in the row
// until Save, Change or Cancel empties it.
SettingsRow {
    id: row

    required property StatusModel status
    required property SettingsModel settings

    readonly property var snapshot: status.snapshot
    readonly property bool hasSnapshot: !!snapshot
    // Empty while the saved settings have the storage off.
    readonly property string presence: hasSnapshot && snapshot.storage ? snapshot.storage.key : ""
    readonly property bool showsFields: hasSnapshot && (presence === "file" ? settings.editingStorageKey : true)
    readonly property bool filled: keyID.text.trim() !== "" && secret.text.trim() !== ""
    readonly property string running: status.running
    readonly property bool hasCoordinator: status.coordinator

    // Why the last key saved here was refused; empty when it was not.
    readonly property string refusal: settings.keyRefusals.find(r => r.row === "storage")?.text ?? ""
    // The stored key was refused when it was used; empty while it was not.
    readonly property string rejection: (presence === "file" || presence === "environment") && snapshot.storage.keyRejection || ""

    label: "Access key"
    caption: refusal !== "" ? refusal : rejection !== "" ? rejection : !hasSnapshot ? "Reading…" : presence === "file" ? "Stored"
                                                     : presence === "unreadable" ? "The stored key file cannot be read" : "Not stored"
    captionIsError: refusal !== "" || rejection !== "" || presence === "unreadable"

    function focusID() {
        if (row.showsFields)
            keyID.forceActiveFocus()
    }
    function save() {
        if (!row.filled || row.running !== "")
            return
        const id = keyID.text
        const key = secret.text
        keyID.clear()
        secret.clear()
        keyID.focus = false
        row.settings.saveStorageKey(id, key)
    }

    // A request from elsewhere puts the cursor into the ID field once the fields show.
    readonly property bool requested: settings.storageKeyFieldRequest
    onRequestedChanged: if (requested) Qt.callLater(focusID)
    Component.onCompleted: if (requested) Qt.callLater(focusID)

    SettingsTextField {
        id: keyID
        objectName: "accessKeyID"
        visible: row.showsFields
        Layout.preferredWidth: 140
        // Return here saves nothing: the key is stored from the secret field.
        ownsReturn: true
        label: "Access key ID"
        placeholderText: "Access key ID"
    }
    SettingsTextField {
        id: secret
        objectName: "secretAccessKey"
        visible: row.showsFields
        Layout.preferredWidth: 160
        echoMode: TextInput.Password
        ownsReturn: true
        label: "Secret access key"
        placeholderText: "Secret access key"
        onAccepted: row.save()
    }
    JobButton {
        objectName: "saveStorageKey"
        visible: row.showsFields
        title: "Save"
        accessibleName: "Save access key"
        kind: "saveStorageKey"
        primary: true
        runningKind: row.running
        hasCoordinator: row.hasCoordinator
        enabled: row.filled
        onClicked: row.save()
    }
    DesignButton {
        objectName: "cancelStorageKey"
        visible: row.showsFields && row.presence === "file"
        text: "Cancel"
        Accessible.name: "Cancel access key"
        onClicked: {
            keyID.clear()
            secret.clear()
            row.settings.editingStorageKey = false
        }
    }
    DesignButton {
        objectName: "changeStorageKey"
        visible: row.hasSnapshot && !row.showsFields
        text: "Change…"
        Accessible.name: "Change access key…"
        enabled: row.running === ""
        onClicked: {
            keyID.clear()
            secret.clear()
            row.settings.editingStorageKey = true
            Qt.callLater(row.focusID)
        }
    }
    JobButton {
        objectName: "removeStorageKey"
        visible: row.presence === "file" && !row.showsFields || row.presence === "unreadable"
        title: "Remove"
        accessibleName: "Remove access key"
        kind: "removeStorageKey"
        runningKind: row.running
        hasCoordinator: row.hasCoordinator
        onClicked: row.settings.removeStorageKey()
    }
}
