import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import QtQuick.Templates as T

// The playback controls of the open recording: back and forward by the skip
// length, play or pause, the elapsed time, the position slider, the length
// and the speed; a note beneath when there is nothing to play. It reads and
// calls the application's one player and loads nothing itself.
BorderedBox {
    id: bar

    required property Player player
    // The recording has an audio file.
    property bool available: false
    // The slider's position while the user drags it; null otherwise.
    property var scrubbing: null

    readonly property bool playable: available && !player.failed
    readonly property double position: scrubbing !== null ? scrubbing : player.time
    readonly property string note: !available ? DetailFormat.audioMissing : player.failed ? DetailFormat.audioUnplayable : ""

    topPadding: 10
    bottomPadding: 10
    leftPadding: 14
    rightPadding: 14
    fill: "transparent"

    function skipBy(seconds) {
        player.seek(DetailFormat.skip(player.time, seconds, player.duration));
    }

    component BarIcon: IconButton {
        property string help
        implicitWidth: 28
        implicitHeight: 28
        iconColor: Theme.text
        ToolTip.visible: hovered
        ToolTip.text: help
        Accessible.name: help
    }

    contentItem: ColumnLayout {
        spacing: 6

        RowLayout {
            objectName: "playerControls"
            Layout.fillWidth: true
            spacing: 10
            enabled: bar.playable

            BarIcon {
                objectName: "skipBack"
                lineIcon: "back"
                help: "Back 15 seconds"
                onClicked: bar.skipBy(-DetailFormat.skipSeconds)
            }
            T.Button {
                objectName: "playPause"
                implicitWidth: 34
                implicitHeight: 34
                hoverEnabled: true
                opacity: enabled ? 1 : 0.45
                readonly property bool playing: bar.player.isPlaying
                ToolTip.visible: hovered
                ToolTip.text: playing ? "Pause (Space)" : "Play (Space)"
                Accessible.name: playing ? "Pause" : "Play"
                onClicked: playing ? bar.player.pause() : bar.player.play()

                contentItem: Item {
                    LineIconView {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        icon: parent.parent.playing ? "pause" : "play"
                        size: 16
                        color: Theme.background
                    }
                }
                background: Rectangle {
                    radius: width / 2
                    color: Theme.text
                }
            }
            BarIcon {
                objectName: "skipForward"
                lineIcon: "forward"
                help: "Forward 15 seconds"
                onClicked: bar.skipBy(DetailFormat.skipSeconds)
            }
            Text {
                objectName: "elapsed"
                Accessible.name: text
                text: DetailFormat.time(bar.position)
                font: Theme.caption
                color: Theme.text
                textFormat: Text.PlainText
            }
            Slider {
                id: slider

                readonly property double length: bar.player.duration
                readonly property double share: length > 0 ? Math.min(Math.max(bar.position / length, 0), 1) : 0

                objectName: "position"
                Layout.fillWidth: true
                // The share of the length played: the thumb and the time
                // always tell the same, also while the length is unknown
                // (a range that shrank while loading would clamp the value).
                from: 0
                to: 1
                value: share
                // Tinted with the text colour on the bar's track, in either
                // appearance: the played part stands out, the rest recedes.
                palette.dark: Theme.text
                palette.midlight: Theme.barTrack
                palette.window: Theme.controlBackground
                palette.light: Theme.sidebar
                palette.mid: Theme.controlBorder
                Accessible.name: "Position"
                // The value is a share of the length; the time is said here.
                Accessible.description: DetailFormat.time(bar.position) + " of " + DetailFormat.time(length)
                // The thumb alone follows a drag; the player seeks once, where it is let go.
                onMoved: bar.scrubbing = value * length
                onPressedChanged: {
                    if (pressed || bar.scrubbing === null)
                        return;
                    bar.player.seek(bar.scrubbing);
                    bar.scrubbing = null;
                    value = Qt.binding(() => share);
                }
            }
            Text {
                objectName: "duration"
                Accessible.name: text
                text: DetailFormat.time(bar.player.duration)
                font: Theme.caption
                color: Theme.secondaryText
                textFormat: Text.PlainText
            }
            T.Button {
                id: speed
                objectName: "speed"
                hoverEnabled: true
                implicitWidth: speedLabel.implicitWidth + 12
                implicitHeight: 24
                opacity: enabled ? 1 : 0.45
                ToolTip.visible: hovered && !speedMenu.visible
                ToolTip.text: "Playback speed"
                Accessible.name: "Playback speed"
                onClicked: speedMenu.open()

                contentItem: Text {
                    id: speedLabel
                    text: DetailFormat.rateText(bar.player.rate)
                    font: Theme.caption
                    color: Theme.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    radius: 5
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, speed.hovered ? 0.06 : 0)
                }

                DesignMenu {
                    id: speedMenu
                    objectName: "speedMenu"
                    y: speed.height + 4

                    Repeater {
                        model: DetailFormat.rates
                        DesignMenuItem {
                            required property var modelData
                            objectName: "rate" + modelData
                            text: DetailFormat.rateText(modelData)
                            marked: bar.player.rate === modelData
                            onTriggered: bar.player.rate = modelData
                        }
                    }
                }
            }
        }
        DetailText {
            objectName: "playerNote"
            visible: text !== ""
            text: bar.note
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
    }
}
