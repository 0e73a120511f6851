import QtQuick
import Velmora

// Put over a view, takes the files dropped on it and hands them all to the
// import, which decides which are audio. A drop is refused when it brings
// no file or the settings could not be read. Nothing is highlighted while
// a drag hovers.
DropArea {
    id: area

    property var model

    keys: ["text/uri-list"]

    onDropped: drop => {
        const urls = drop.hasUrls ? drop.urls : [];
        if (urls.length === 0 || !area.model || !area.model.coordinator) {
            drop.accepted = false;
            return;
        }
        area.model.importAudio(urls);
        drop.acceptProposedAction();
    }
}
