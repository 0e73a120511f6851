import QtQuick
import Velmora
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T

// The panel's block for recording on this computer and importing audio
// files: the start row with its menu of the modes with video, the row of a
// start under way, or the bar of the recording that exists; beneath it the
// recorder's message about the last attempt. The recorder does the work.
ColumnLayout {
    id: root

    required property StatusModel status
    required property PanelModel panel
    // The recordings pane, which shows the import under way.
    required property MainWindowModel mainWindow
    required property RecordingsModel recordings

    readonly property var recorder: panel.recorder
    readonly property RecorderTextView barText: recorder ? recorder.text : null
    readonly property bool starting: !!recorder && recorder.isStarting === true
    // Without a job coordinator nothing can be recorded or imported.
    readonly property bool available: status.coordinator
    // "bar", "starting" or "start": a recording that exists wins over a start under way.
    readonly property string shape: barText ? "bar" : starting ? "starting" : "start"
    readonly property string message: recorder && recorder.message ? recorder.message : ""

    Layout.fillWidth: true
    spacing: 8

    // The row shown gives the keys that the row it replaced held to its
    // first control: Stop once the recording exists, Start recording once
    // it ended.
    onShapeChanged: {
        if (shape === "bar")
            KeyboardFocus.returnTo(bar.stopControl);
        else if (shape === "start")
            KeyboardFocus.returnTo(startButton);
    }

    component Choice: T.MenuItem {
        id: choice

        implicitWidth: leftPadding + implicitContentWidth + rightPadding
        implicitHeight: 26
        leftPadding: 10
        rightPadding: 10
        hoverEnabled: true

        contentItem: Text {
            text: choice.text
            font: Theme.body
            color: Theme.text
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 4
            color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, choice.highlighted ? 0.08 : 0)
        }
    }

    RowLayout {
        objectName: "startRow"
        visible: root.shape === "start"
        Layout.fillWidth: true
        spacing: 6

        DesignButton {
            id: startButton
            objectName: "start"
            fullWidth: true
            enabled: root.available
            text: "Start recording"
            onClicked: root.panel.startRecording("audio")

            contentItem: Item {
                implicitWidth: startLabel.implicitWidth
                implicitHeight: startLabel.implicitHeight

                Row {
                    id: startLabel
                    anchors.centerIn: parent
                    spacing: 6

                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: Theme.record
                    }
                    Text {
                        text: "Start recording"
                        font: Theme.body
                        color: Theme.text
                        textFormat: Text.PlainText
                    }
                }
            }
        }

        DesignButton {
            id: modeButton
            objectName: "modeMenuButton"
            enabled: root.available
            hoverEnabled: true
            Accessible.name: "Record a video too, or import audio files"
            ToolTip.visible: hovered && !modeMenu.visible
            ToolTip.text: "Record a video too, or import audio files"
            onClicked: modeMenu.open()

            contentItem: Item {
                implicitWidth: 10
                implicitHeight: 10

                LineIconView {
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    rotation: -90
                    icon: "chevronBack"
                    size: 10
                    color: Theme.text
                }
            }

            T.Menu {
                id: modeMenu
                objectName: "modeMenu"
                x: modeButton.width - width
                y: modeButton.height + 4
                margins: 0
                padding: 4
                implicitWidth: Math.max(160, contentItem.implicitWidth + leftPadding + rightPadding)
                implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

                contentItem: ListView {
                    implicitWidth: 180
                    implicitHeight: contentHeight
                    model: modeMenu.contentModel
                    interactive: false
                    currentIndex: modeMenu.currentIndex
                }
                background: Rectangle {
                    radius: 6
                    color: Theme.controlBackground
                    border.width: 1
                    border.color: Theme.border
                }

                Choice {
                    objectName: "screenChoice"
                    text: "Audio and screen"
                    onTriggered: root.panel.startRecording("screen")
                }
                Choice {
                    objectName: "windowChoice"
                    text: "Audio and window\u2026"
                    onTriggered: root.panel.startRecording("window")
                }
                T.MenuSeparator {
                    implicitWidth: leftPadding + implicitContentWidth + rightPadding
                    implicitHeight: topPadding + implicitContentHeight + bottomPadding
                    topPadding: 4
                    bottomPadding: 4
                    contentItem: Rectangle {
                        implicitWidth: 160
                        implicitHeight: 1
                        color: Theme.border
                    }
                }
                Choice {
                    objectName: "importChoice"
                    text: "Import audio\u2026"
                    onTriggered: {
                        if (root.recordings.chooseAudioToImport()) {
                            root.mainWindow.pane = MainPanes.MainPane.recordings
                            root.mainWindow.showMainWindow()
                        }
                    }
                }
            }
        }
    }

    RowLayout {
        objectName: "startingRow"
        visible: root.shape === "starting"
        Layout.fillWidth: true
        Layout.preferredHeight: 28
        spacing: 8

        Spinner {
            running: root.shape === "starting"
        }
        DetailText {
            Layout.fillWidth: true
            text: "Starting the recording\u2026"
        }
    }

    RecordingBar {
        id: bar
        objectName: "recordingBar"
        visible: root.shape === "bar"
        Layout.fillWidth: true
        text: root.barText
        recorder: root.recorder
    }

    Text {
        objectName: "recorderMessage"
        Accessible.name: text
        visible: root.message !== ""
        Layout.fillWidth: true
        text: root.message
        font: Theme.caption
        color: Theme.danger
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
