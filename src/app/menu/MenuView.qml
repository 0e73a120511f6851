import QtQuick
import Velmora
import QtQuick.Layouts

// The tray panel's content: what the system does at a glance, the warnings
// with their remedies, the recording section, the running job with its
// controls, and the rows that open the main window or the archive, offer an
// update and quit. It reads its models and calls them; it keeps no state of
// its own.
Rectangle {
    id: root

    required property StatusModel status
    required property PanelModel panel
    required property UpdatesModel updates
    // The window's panes and the settings' key fields the panel opens.
    required property MainWindowModel mainWindow
    required property SettingsModel settings
    // The import the recording section's menu offers.
    required property RecordingsModel recordings

    readonly property string configError: status.configError
    readonly property MenuSummaryView summary: panel.menuSummary
    readonly property SnapshotView snapshot: status.snapshot
    readonly property string running: status.running
    readonly property bool hasCoordinator: status.coordinator
    readonly property string message: status.message
    readonly property string updateTitle: updates.status ? updates.status.menuTitle : ""
    readonly property ProgressView progress: summary ? summary.progress : null
    readonly property string detail: summary ? summary.detail : ""
    // The last sync is told against the time the status was taken, so that
    // "today" and "yesterday" agree with each other.
    readonly property string lastSync: snapshot && snapshot.lastRun
                                       ? PanelFormat.lastSync(snapshot.lastRun.finishedAt, snapshot.takenAt) : ""
    readonly property var stateColours: ({
        busy: Theme.accent,
        attention: Theme.warning,
        upToDate: Theme.success
    })

    implicitWidth: 300
    implicitHeight: column.implicitHeight + 24
    color: Theme.background

    Shortcut {
        sequence: "Ctrl+O"
        onActivated: root.mainWindow.showMainWindow()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: Qt.quit()
    }

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: root.width - 24
        spacing: 8

        Text {
            objectName: "configError"
            Accessible.name: text
            visible: root.configError !== ""
            Layout.fillWidth: true
            text: root.configError
            font: Theme.body
            color: Theme.danger
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        MenuDivider {
            objectName: "configErrorDivider"
            visible: root.configError !== ""
        }

        Repeater {
            id: warningRows
            model: root.status.warnings

            WarningRow {
                objectName: "warning" + index
                Layout.fillWidth: true
                text: model.text
                needsAttention: model.needsAttention
                kind: model.kind
                action: model.action
                provider: model.provider
                runningKind: root.running
                hasCoordinator: root.hasCoordinator
                onLogIn: root.status.logIn()
                onSyncNow: root.status.syncNow()
                onRetryFailed: root.status.retryFailed()
                onOpenMain: (pane) => root.mainWindow.openMain(pane)
                onOpenKeys: (provider, edit) => edit ? root.settings.editKey(provider)
                                                     : root.settings.showKey(provider)
                onOpenStorageKey: (edit) => edit ? root.settings.editStorageKey()
                                                 : root.settings.showStorageKey()
                onOpenNotificationSettings: root.panel.openNotificationSettings()
                onOpenPrivacySettings: (permission) => root.panel.openPrivacySettings(permission)
            }
        }
        MenuDivider {
            objectName: "warningsDivider"
            visible: warningRows.count > 0
        }

        RecordingSection {
            objectName: "recordingSection"
            status: root.status
            panel: root.panel
            mainWindow: root.mainWindow
            recordings: root.recordings
        }

        MenuDivider {}

        // Placed by hand rather than by a row layout, so that a long
        // headline wraps at the width left beside the dot and the last sync.
        Item {
            objectName: "header"
            Layout.fillWidth: true
            implicitHeight: Math.max(headline.implicitHeight, lastSyncText.visible ? lastSyncText.implicitHeight : 0)

            Rectangle {
                objectName: "stateDot"
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: root.summary && root.stateColours[root.summary.state] !== undefined
                       ? root.stateColours[root.summary.state] : Theme.secondaryText
            }
            Text {
                id: headline
                objectName: "headline"
                Accessible.name: text
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - (lastSyncText.visible ? lastSyncText.implicitWidth + 8 : 0)
                text: root.summary ? root.summary.headline : ""
                font: Theme.bodySemibold
                color: Theme.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            DetailText {
                id: lastSyncText
                objectName: "lastSync"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: root.lastSync !== ""
                text: root.lastSync
            }
        }

        JobProgressView {
            objectName: "jobProgress"
            visible: root.progress !== null
            Layout.fillWidth: true
            showHeadline: false
            headline: root.progress ? root.progress.headline : ""
            detail: root.progress ? root.progress.detail : ""
            fraction: root.progress && root.progress.counted ? root.progress.fraction : undefined
            runningKind: root.running
            stopPending: root.status.stopPending
            onStopJob: (kind) => root.status.stopJob(kind)
        }

        DetailText {
            objectName: "summaryDetail"
            visible: root.detail !== ""
            Layout.fillWidth: true
            text: root.detail
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "message"
            Accessible.name: text
            visible: root.message !== ""
            Layout.fillWidth: true
            text: root.message
            font: Theme.caption
            color: Theme.danger
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }

        DesignButton {
            objectName: "cancelLogin"
            visible: root.running === "login"
            text: "Cancel"
            onClicked: root.status.cancelJob("login")
        }

        DesignButton {
            objectName: "syncButton"
            fullWidth: true
            text: root.running === "sync" ? "" : "Sync now"
            enabled: root.running === "" && root.hasCoordinator
            onClicked: root.status.syncNow()

            Spinner {
                objectName: "syncSpinner"
                anchors.centerIn: parent
                visible: root.running === "sync"
                running: visible
            }
        }

        MenuDivider {}

        MenuRow {
            objectName: "updateRow"
            visible: root.updateTitle !== ""
            title: root.updateTitle
            lineIcon: "info"
            onClicked: root.updates.openDownloadPage()
        }
        MenuRow {
            objectName: "openWindowRow"
            title: "Open velmora"
            lineIcon: "window"
            shortcut: "Ctrl+O"
            onClicked: root.mainWindow.showMainWindow()
        }
        MenuRow {
            objectName: "openArchiveRow"
            title: "Open archive"
            lineIcon: "folder"
            enabled: !!root.status.config
            onClicked: root.panel.openArchive()
        }

        MenuDivider {}

        MenuRow {
            objectName: "quitRow"
            title: "Quit velmora"
            lineIcon: "power"
            shortcut: "Ctrl+Q"
            onClicked: Qt.quit()
        }
    }
}
