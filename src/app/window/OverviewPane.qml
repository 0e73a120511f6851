import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Velmora

// The first pane of the main window: the state of the whole system at a
// glance. The settings error, what needs attention or a new archive's first
// steps, the import in hand, the last action's problem, one card per service
// and the archive folder. Audio files dropped on it are imported.
Item {
    id: root

    required property StatusModel status
    // The tray panel's summary and its ways to the archive and the desktop's settings.
    required property PanelModel panel
    // The panes, the keys and the import this pane leads to.
    required property MainWindowModel mainWindow
    required property SettingsModel settings
    required property RecordingsModel recordings
    // Recordings are started from the window's own bar, there being no tray.
    property bool panelActions: false

    readonly property ConfigView config: status.config
    readonly property string configError: status.configError
    readonly property SnapshotView snapshot: status.snapshot
    readonly property string message: status.message
    readonly property string running: status.running
    readonly property bool hasCoordinator: status.coordinator
    readonly property bool isNew: snapshot !== null && snapshot.isNew
    readonly property string engine: config ? config.engine : "elevenlabs"
    readonly property StorageView storage: snapshot ? snapshot.storage : null
    readonly property bool warningsNeedAttention: anyNeedsAttention()
    readonly property int waiting: snapshot ? snapshot.archive.waiting : 0
    readonly property LastRunView lastRun: snapshot ? snapshot.lastRun : null
    // What the status box says when no warning stands: "reading" (no
    // snapshot yet), "busy" (a job or an import runs), "lastRunFailed" (the
    // last sync did not complete, as one the session stopped before a new
    // login), "waiting" (recordings wait for their transcript) or
    // "upToDate". It never claims to be up to date while work is in hand or
    // after a sync that did not complete.
    readonly property string boxState: !snapshot ? "reading"
                                      : running !== "" || status.isImporting ? "busy"
                                      : lastRun && !lastRun.succeeded ? "lastRunFailed"
                                      : waiting > 0 ? "waiting" : "upToDate"
    readonly property string statusText: {
        switch (boxState) {
        case "reading": return "Reading\u2026"
        case "busy": return panel.menuSummary.headline !== "" ? panel.menuSummary.headline : "Working\u2026"
        case "lastRunFailed": return "The last sync did not complete: " + lastRun.outcomeText
        case "waiting": return waiting === 1 ? "1 recording waits for its transcript"
                                             : waiting + " recordings wait for their transcripts"
        }
        return "Everything is up to date"
    }

    function anyNeedsAttention() {
        for (let i = 0; i < warningRows.count; ++i) {
            const row = warningRows.itemAt(i)
            if (row && row.needsAttention)
                return true
        }
        return false
    }

    // On screen: the pane is shown in a window that is shown.
    function refreshWhenShown() {
        if (visible && Window.window && Window.window.visible)
            status.refresh()
    }

    onVisibleChanged: refreshWhenShown()
    Component.onCompleted: refreshWhenShown()

    Connections {
        target: root.Window.window
        function onVisibleChanged() {
            root.refreshWhenShown()
        }
    }

    Component {
        id: elevenLabsCard
        ElevenLabsSection {
            objectName: "elevenLabs"
            status: root.status
            settings: root.settings
        }
    }
    Component {
        id: localCard
        LocalEngineSection {
            objectName: "localEngine"
            status: root.status
            mainWindow: root.mainWindow
        }
    }
    Component {
        id: hostedCard
        HostedSpeechSection {
            objectName: "hostedSpeech"
            status: root.status
            settings: root.settings
            provider: root.engine
        }
    }

    // A new archive's first steps: log in, set up the storage or import.
    component GetStartedBox: BorderedBox {
        id: box

        required property StatusModel status
        required property MainWindowModel mainWindow
        required property RecordingsModel recordings
        property bool panelActions: false
        readonly property bool hasCoordinator: status.coordinator

        topPadding: 12
        bottomPadding: 12
        leftPadding: 14
        rightPadding: 14
        fill: "transparent"
        stroke: Theme.border

        contentItem: ColumnLayout {
            spacing: 8

            Text {
                Accessible.name: text
                text: "Get started"
                font: Theme.bodySemibold
                color: Theme.text
                textFormat: Text.PlainText
            }
            DetailText {
                objectName: "getStartedText"
                Layout.fillWidth: true
                text: "Bring recordings from Plaud, from the storage another computer copies its archive to, "
                      + "or from audio files: import them, or drop them on this window. To record on this "
                      + "computer, choose Start recording "
                      + (box.panelActions ? "at the bottom of this window." : "in the tray menu.")
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.topMargin: 4
                spacing: 8

                JobButton {
                    objectName: "getStartedLogIn"
                    title: "Log in to Plaud"
                    kind: "login"
                    primary: true
                    runningKind: box.status.running
                    hasCoordinator: box.hasCoordinator
                    onClicked: box.status.logIn()
                }
                DesignButton {
                    objectName: "setUpStorage"
                    text: "Set up storage"
                    onClicked: {
                        box.mainWindow.pane = MainPanes.MainPane.settings
                        box.mainWindow.showMainWindow()
                    }
                }
                DesignButton {
                    objectName: "importAudio"
                    text: "Import audio\u2026"
                    enabled: box.hasCoordinator && !box.status.isImporting
                    onClicked: box.recordings.chooseAudioToImport()
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PaneHeader {
            title: "Overview"

            DesignButton {
                objectName: "openArchive"
                text: "Open archive"
                enabled: root.config !== null
                onClicked: root.panel.openArchive()
            }
            JobButton {
                objectName: "headerSyncNow"
                title: "Sync now"
                kind: "sync"
                primary: true
                runningKind: root.running
                hasCoordinator: root.hasCoordinator
                onClicked: root.status.syncNow()
            }
        }

        Flickable {
            id: scroller
            objectName: "scroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 20 + 24
            boundsBehavior: Flickable.StopAtBounds
            // Shown while there is something to scroll, and only then.
            ScrollBar.vertical: ScrollBar {
                policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                Accessible.name: "Overview"
            }

            ColumnLayout {
                id: column
                x: 24
                y: 20
                width: scroller.width - 48
                spacing: 16

                MessageStrip {
                    objectName: "configError"
                    visible: root.configError !== ""
                    text: root.configError
                }

                GetStartedBox {
                    objectName: "getStarted"
                    visible: root.isNew
                    status: root.status
                    mainWindow: root.mainWindow
                    recordings: root.recordings
                    panelActions: root.panelActions
                }

                BorderedBox {
                    objectName: "warnings"
                    visible: warningRows.count > 0
                    topPadding: 12
                    bottomPadding: 12
                    leftPadding: 14
                    rightPadding: 14
                    fill: root.warningsNeedAttention ? Theme.warningBackground : Theme.groupBackground
                    stroke: root.warningsNeedAttention ? Theme.warningBorder : Theme.border

                    contentItem: ColumnLayout {
                        spacing: 8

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
                    }
                }

                BorderedBox {
                    objectName: "upToDate"
                    visible: warningRows.count === 0 && !root.isNew
                    topPadding: 12
                    bottomPadding: 12
                    leftPadding: 14
                    rightPadding: 14
                    fill: root.boxState === "upToDate" ? Theme.successBackground : Theme.groupBackground
                    stroke: root.boxState === "upToDate" ? Theme.successBorder : Theme.border

                    contentItem: RowLayout {
                        spacing: 10

                        Item {
                            implicitWidth: 18
                            implicitHeight: 18

                            Spinner {
                                objectName: "reading"
                                anchors.centerIn: parent
                                visible: root.boxState === "reading" || root.boxState === "busy"
                                running: visible
                            }
                            LineIconView {
                                objectName: "upToDateIcon"
                                anchors.centerIn: parent
                                visible: root.boxState === "upToDate" || root.boxState === "waiting"
                                         || root.boxState === "lastRunFailed"
                                icon: root.boxState === "upToDate" ? "check" : "info"
                                size: 18
                                color: root.boxState === "upToDate" ? Theme.success : Theme.secondaryText
                            }
                        }
                        Text {
                            objectName: "upToDateText"
                            Accessible.name: text
                            Layout.fillWidth: true
                            text: root.statusText
                            font: Theme.bodySemibold
                            color: Theme.text
                            textFormat: Text.PlainText
                        }
                    }
                }

                ImportStatusView {
                    objectName: "importStatus"
                    Layout.fillWidth: true
                    importProgress: root.status.importProgress
                    note: root.recordings.importNote
                    onCancelRequested: root.recordings.cancelImport()
                }

                MessageStrip {
                    objectName: "message"
                    visible: root.message !== ""
                    text: root.message
                }

                CardGrid {
                    objectName: "cards"
                    Layout.fillWidth: true
                    minimumColumnWidth: 240
                    spacing: 16

                    OverviewCard {
                        objectName: "syncCard"
                        SyncSection {
                            status: root.status
                        }
                    }
                    // Made when shown: a layout built hidden is not laid out again
                    // when it comes on screen.
                    OverviewCard {
                        objectName: "speechCard"
                        Loader {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            sourceComponent: root.engine === "local" ? localCard
                                           : root.engine === "elevenlabs" ? elevenLabsCard : hostedCard
                        }
                    }
                    OverviewCard {
                        objectName: "plaudCard"
                        PlaudSection {
                            status: root.status
                        }
                    }
                    OverviewCard {
                        objectName: "storageCard"
                        visible: root.storage !== null
                        Loader {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            active: root.storage !== null
                            sourceComponent: StorageCard {
                                objectName: "storage"
                                settings: root.settings
                                storage: root.storage
                                now: root.snapshot ? root.snapshot.takenAt : undefined
                            }
                        }
                    }
                }

                BorderedBox {
                    objectName: "archive"
                    topPadding: 12
                    bottomPadding: 12
                    leftPadding: 16
                    rightPadding: 16
                    fill: "transparent"
                    stroke: Theme.border

                    contentItem: RowLayout {
                        spacing: 12

                        LineIconView {
                            icon: "folder"
                            size: 18
                            color: Theme.secondaryText
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1

                            Text {
                                Accessible.name: text
                                text: "Archive"
                                font: Theme.bodySemibold
                                color: Theme.text
                                textFormat: Text.PlainText
                            }
                            DetailText {
                                objectName: "archiveFolder"
                                Layout.fillWidth: true
                                text: root.config ? root.config.dataDir : "Not available"
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                            }
                            DetailText {
                                objectName: "archiveVideo"
                                visible: text !== ""
                                Layout.fillWidth: true
                                text: root.snapshot ? root.snapshot.archive.videoText : ""
                            }
                        }
                        DesignButton {
                            objectName: "showArchive"
                            text: "Show in File Manager"
                            enabled: root.config !== null
                            onClicked: root.panel.openArchive()
                        }
                    }
                }
            }
        }
    }

    // Files dropped anywhere on the pane go to the import; the drop is
    // refused without a job coordinator or without files.
    DropArea {
        objectName: "importDrop"
        anchors.fill: parent
        onDropped: (drop) => {
            if (!root.hasCoordinator || !drop.hasUrls || drop.urls.length === 0)
                return
            root.recordings.importAudio(drop.urls)
            drop.accept(Qt.CopyAction)
        }
    }
}
