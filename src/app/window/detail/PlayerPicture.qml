import QtQuick
import QtMultimedia
import Velmora

// The video picture of the application's one player, fitted inside its
// frame with its aspect ratio kept, on black. No controls of its own.
Rectangle {
    id: picture

    required property Player player

    color: Theme.videoBackground

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }

    function show() {
        player.showVideoIn(output);
    }

    onPlayerChanged: show()
    Component.onCompleted: show()
}
