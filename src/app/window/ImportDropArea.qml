import QtQuick
import Velmora

// Put over a view, takes the files dropped on it and hands them all to its
// owner for the import, which decides which are audio. A drop is refused
// when it brings no file or the owner cannot import (the settings could not
// be read). While a drag that it would take hovers, an outline in the
// accent colour says so, as drop targets on the desktop do.
DropArea {
    id: area

    property bool canImport: false

    signal filesDropped(var urls)

    keys: ["text/uri-list"]

    onEntered: drag => drag.accepted = drag.hasUrls && area.canImport
    onDropped: drop => {
        const urls = drop.hasUrls ? drop.urls : [];
        if (urls.length === 0 || !area.canImport) {
            drop.accepted = false;
            return;
        }
        area.filesDropped(urls);
        drop.acceptProposedAction();
    }

    Rectangle {
        objectName: "dropHighlight"
        anchors.fill: parent
        anchors.margins: 1
        visible: area.containsDrag
        color: "transparent"
        border.width: 2
        border.color: Theme.accent
        radius: 4
    }
}
