import QtQuick
import Velmora
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T

// The progress of the running job: its headline when asked for, a bar when
// the share done is known, and a line with the step and, for the jobs that
// can be stopped, a button that asks the job to stop after the recording in
// hand. The bar and the step line keep their place while the job moves
// between steps that have them and steps that do not, so the views around
// do not jump.
ColumnLayout {
    id: root

    property string headline
    // The step; empty when there is none.
    property string detail
    // The share done, 0 to 1; undefined when not known.
    property var fraction: undefined
    property bool showHeadline: true
    // The kind of the job now running; empty when none runs.
    property string runningKind
    // A stop was already asked for the running job.
    property bool stopPending: false

    signal stopJob(string kind)

    readonly property bool stoppable: runningKind !== "" && JobKinds.isStoppable(runningKind)
    readonly property bool hasFraction: typeof fraction === "number"

    spacing: 4

    Text {
        objectName: "headline"
        Accessible.name: text
        visible: root.showHeadline
        Layout.fillWidth: true
        text: root.headline
        font: Theme.body
        color: Theme.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    T.ProgressBar {
        id: bar
        objectName: "bar"
        opacity: root.hasFraction ? 1 : 0
        Layout.fillWidth: true
        from: 0
        to: 1
        value: root.hasFraction ? root.fraction : 0
        implicitHeight: 4
        // Named by the job, also where its headline is not shown.
        Accessible.name: root.headline !== "" ? root.headline : "Progress"
        Component.onCompleted: AccessibleItems.progressBar(this)

        background: Rectangle {
            radius: 2
            color: Theme.barTrack
        }
        contentItem: Item {
            Rectangle {
                width: bar.visualPosition * parent.width
                height: parent.height
                radius: 2
                color: Theme.accent
            }
        }
    }

    RowLayout {
        objectName: "stepLine"
        Layout.fillWidth: true
        spacing: 8

        DetailText {
            Layout.fillWidth: true
            text: root.detail
            wrapMode: Text.Wrap
        }
        DesignButton {
            id: stopButton
            objectName: "stop"
            visible: root.stoppable
            text: "Cancel"
            enabled: !root.stopPending
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: "Stop after the recording in hand; the rest is done by the next sync"
            onClicked: root.stopJob(root.runningKind)
        }
    }
}
