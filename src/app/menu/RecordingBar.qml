import QtQuick
import Velmora
import QtQuick.Layouts

// The row of a recording that exists: the record dot, the time recorded,
// the input level, the video's state, and pause or resume and stop. While
// the recording is being saved both buttons wait.
RowLayout {
    id: root

    // The recording's texts.
    property RecorderTextView text
    // The recorder, which gives the level and takes the clicks.
    property var recorder
    // Takes the keys when the bar replaces the start row.
    readonly property Item stopControl: stopButton

    readonly property bool paused: !!text && text.paused
    readonly property bool saving: !!text && text.saving
    readonly property string time: text ? text.time : ""
    readonly property string video: text ? text.video : ""

    spacing: 8

    Rectangle {
        objectName: "dot"
        implicitWidth: 8
        implicitHeight: 8
        radius: 4
        color: Theme.record
        opacity: root.paused ? 0.4 : 1
    }

    Text {
        objectName: "time"
        Accessible.name: text
        // As wide as the time with its digits as zeros, so that the row
        // does not shift from second to second.
        Layout.preferredWidth: Math.ceil(zeros.advanceWidth)
        text: root.time
        font: Theme.bodySemibold
        color: root.paused ? Theme.secondaryText : Theme.text
        textFormat: Text.PlainText

        TextMetrics {
            id: zeros
            font: Theme.bodySemibold
            text: root.time.replace(/[0-9]/g, "0")
        }
    }

    LevelMeter {
        objectName: "level"
        level: root.recorder ? root.recorder.level : 0
    }

    // Cut short rather than push the buttons out of the panel.
    DetailText {
        objectName: "video"
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        Layout.maximumWidth: implicitWidth
        visible: root.video !== ""
        text: root.video
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    Item {
        Layout.fillWidth: true
        Layout.minimumWidth: 4
    }

    DesignButton {
        objectName: "pauseResume"
        text: root.paused ? "Resume" : "Pause"
        enabled: !root.saving
        onClicked: root.paused ? root.recorder.resume() : root.recorder.pause()
    }

    DesignButton {
        id: stopButton
        objectName: "stopRecording"
        text: "Stop"
        enabled: !root.saving
        onClicked: root.recorder.stop("stop")
    }
}
