import QtQuick
import Velmora
import QtQuick.Layouts

// One status warning: an icon that tells whether it asks for the user, its
// sentence in full, and the one control that leads to the remedy. The
// controls only say what the user asked for; the application model acts.
RowLayout {
    id: root

    property string text
    property bool needsAttention: false
    // The warning's kind and action by their case names; `provider` names
    // the model provider, empty when none.
    property string kind
    property string action: "none"
    property string provider
    // The kind of the job now running; empty when none runs.
    property string runningKind
    property bool hasCoordinator: true

    signal logIn()
    signal syncNow()
    signal retryFailed()
    // A pane of the main window by name.
    signal openMain(string pane)
    signal openKeys(string provider, bool edit)
    signal openStorageKey(bool edit)
    signal openNotificationSettings()
    // The desktop's settings for a capture permission: "microphone",
    // "systemAudio" or "screen".
    signal openPrivacySettings(string permission)

    // The control of each action: its title, the job kind of a job button,
    // and whether it is disabled while any job runs.
    readonly property var controls: ({
        logIn: { title: "Log in", job: "login" },
        syncNow: { title: "Sync now", job: "sync" },
        diagnostics: { title: "Diagnostics" },
        changeKey: { title: "Change\u2026", idleOnly: true },
        changeStorageKey: { title: "Change\u2026", idleOnly: true },
        addKey: { title: "Add key\u2026" },
        retry: { title: "Retry", job: "retryFailed" },
        openSettings: { title: "Settings" },
        downloadSpeechModel: { title: "Download\u2026" },
        openNotificationSettings: { title: "Open System Settings" },
        openPrivacySettings: { title: "Open System Settings" }
    })
    readonly property var permissions: ({
        microphoneRefused: "microphone",
        systemAudioRefused: "systemAudio",
        screenRefused: "screen"
    })
    readonly property var control: controls[action]
    // Nothing to offer while the login that the warning asks for runs.
    readonly property bool loggingIn: action === "logIn" && runningKind === "login"
    // Which control shows. The labels follow these and not the items' own
    // `visible`, which stays false while the row is built inside a hidden box.
    readonly property bool showsJobButton: control !== undefined && control.job !== undefined && !loggingIn
    readonly property bool showsPlainButton: control !== undefined && control.job === undefined

    function perform() {
        switch (action) {
        case "logIn": logIn(); break
        case "syncNow": syncNow(); break
        case "retry": retryFailed(); break
        case "diagnostics": openMain("diagnostics"); break
        case "openSettings":
        case "downloadSpeechModel": openMain("settings"); break
        case "changeKey": if (provider !== "") openKeys(provider, true); break
        case "changeStorageKey": openStorageKey(true); break
        case "addKey": if (provider !== "") openKeys(provider, false); break
        case "openNotificationSettings": openNotificationSettings(); break
        case "openPrivacySettings":
            if (permissions[kind] !== undefined) openPrivacySettings(permissions[kind])
            break
        }
    }

    spacing: 8

    LineIconView {
        objectName: "icon"
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 2
        icon: root.needsAttention ? "warning" : "info"
        size: 16
        color: root.needsAttention ? Theme.warning : Theme.secondaryText
    }

    Text {
        objectName: "text"
        Accessible.name: text
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 1
        Layout.fillWidth: true
        text: root.text
        font: Theme.body
        color: Theme.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    JobButton {
        objectName: "jobButton"
        Layout.alignment: Qt.AlignTop
        visible: root.showsJobButton
        title: root.showsJobButton ? root.control.title : ""
        kind: root.showsJobButton ? root.control.job : ""
        runningKind: root.runningKind
        hasCoordinator: root.hasCoordinator
        onClicked: root.perform()
    }

    DesignButton {
        objectName: "plainButton"
        Layout.alignment: Qt.AlignTop
        visible: root.showsPlainButton
        text: root.showsPlainButton ? root.control.title : ""
        enabled: !(root.showsPlainButton && root.control.idleOnly === true && root.runningKind !== "")
        onClicked: root.perform()
    }
}
