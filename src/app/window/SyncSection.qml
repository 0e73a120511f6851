import QtQuick
import QtQuick.Layouts
import Velmora

// The overview's sync card: when the archive was last synced and how that
// run ended, what the archive holds, how often the sync runs, the pass that
// runs now, and "Sync now".
ColumnLayout {
    id: root

    required property StatusModel status

    readonly property SnapshotView snapshot: status.snapshot
    readonly property ConfigView config: status.config
    readonly property ProgressView passProgress: status.passProgress
    readonly property string running: status.running

    // The last sync, how it ended and its notes; "Reading…" before the first snapshot.
    function lastSyncLine() {
        if (!snapshot)
            return "Reading\u2026"
        const run = snapshot.lastRun
        if (!run)
            return "No sync yet"
        // No-break spaces tie the day, the time and the outcome together, so
        // that a wrap never parts them or leaves one alone on a line.
        const when = PanelFormat.lastSync(run.finishedAt, snapshot.takenAt).replace(/ /g, "\u00a0")
        const parts = ["Last sync " + when + "\u00a0\u00b7\u00a0" + run.outcomeText]
        for (let i = 0; i < run.notes.length; ++i)
            parts.push(run.notes[i])
        return parts.join(" \u00b7 ")
    }

    function countsLine() {
        const archive = snapshot.archive
        return (archive.recordings === 1 ? "1 recording" : archive.recordings + " recordings") + " \u00b7 "
                + archive.transcripts + " transcripts \u00b7 " + archive.waiting + " waiting"
    }

    function intervalLine() {
        const minutes = config.intervalMinutes
        return minutes === 1 ? "Every minute" : "Every " + minutes + " minutes"
    }

    Layout.fillWidth: true
    Layout.fillHeight: true
    spacing: 8

    CardHeading {
        text: "Sync"
    }

    Text {
        objectName: "lastSync"
        Accessible.name: text
        Layout.fillWidth: true
        text: root.lastSyncLine()
        font: Theme.value
        color: Theme.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    DetailText {
        objectName: "counts"
        visible: root.snapshot !== null
        Layout.fillWidth: true
        // A large archive's counts run past a card's width: shown whole.
        wrapMode: Text.Wrap
        text: visible ? root.countsLine() : ""
    }

    DetailText {
        objectName: "interval"
        visible: root.config !== null
        Layout.fillWidth: true
        text: visible ? root.intervalLine() : ""
    }

    JobProgressView {
        objectName: "passProgress"
        visible: root.passProgress !== null
        Layout.fillWidth: true
        headline: root.passProgress ? root.passProgress.headline : ""
        detail: root.passProgress ? root.passProgress.detail : ""
        fraction: root.passProgress && root.passProgress.counted ? root.passProgress.fraction : undefined
        runningKind: root.running
        stopPending: root.status.stopPending
        onStopJob: (kind) => root.status.stopJob(kind)
    }

    CardButtons {
        JobButton {
            objectName: "syncNow"
            title: "Sync now"
            kind: "sync"
            runningKind: root.running
            hasCoordinator: root.status.coordinator
            onClicked: root.status.syncNow()
        }
    }
}
