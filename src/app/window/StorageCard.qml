import QtQuick
import QtQuick.Layouts
import Velmora

// The overview's storage card: where the archive is copied to and, with a
// usable access key, when the last copy succeeded and what is stored,
// waiting and in the inbox; without one, the way to the key.
ColumnLayout {
    id: root

    // For the way to the access key.
    required property SettingsModel settings
    // The snapshot's storage status.
    property StorageView storage: null
    // The instant the snapshot was taken, the present for the last copy.
    property var now

    readonly property bool keyUsable: !!storage && (storage.key === "file" || storage.key === "environment")

    Layout.fillWidth: true
    Layout.fillHeight: true
    spacing: 8

    CardHeading {
        text: "Storage"
    }

    // Two lines at most, cut in the middle so that the bucket and the host
    // stay: the cut grows until the wrapped text takes two lines, since a
    // wrap at word boundaries leaves part of each line empty.
    function fitPlace() {
        const full = storage ? String(storage.placeLine) : "";
        let shown = full;
        for (let room = 2 * place.width; room > 0; room -= placeFont.averageCharacterWidth) {
            shown = placeFont.elidedText(full, Qt.ElideMiddle, room);
            placeProbe.text = shown;
            if (placeProbe.lineCount <= 2)
                break;
        }
        place.text = shown;
    }
    onStorageChanged: fitPlace()

    FontMetrics {
        id: placeFont
        font: Theme.value
    }
    Text {
        id: placeProbe
        Accessible.name: text
        visible: false
        width: place.width
        font: Theme.value
        textFormat: Text.PlainText
        wrapMode: place.wrapMode
    }
    Text {
        id: place
        objectName: "place"
        Accessible.name: text
        Layout.fillWidth: true
        onWidthChanged: root.fitPlace()
        font: Theme.value
        color: Theme.text
        textFormat: Text.PlainText
        // Words where they fit; a bucket or host name longer than a line is
        // broken anywhere. A wrap chosen from the width would loop with it.
        wrapMode: Text.WrapAtWordBoundaryOrAnywhere
        maximumLineCount: 2
        elide: Text.ElideRight
    }

    DetailText {
        objectName: "keyLine"
        visible: !root.keyUsable
        Layout.fillWidth: true
        text: root.storage && root.storage.key === "unreadable" ? "The access key file cannot be read"
                                                                : "No access key is stored"
        wrapMode: Text.Wrap
    }

    DetailText {
        objectName: "lastCopy"
        visible: root.keyUsable
        Layout.fillWidth: true
        text: root.storage && root.storage.copied && root.now
              ? "Last copy " + PanelFormat.lastSync(root.storage.lastSuccessAt, root.now) : "Not copied yet"
    }
    DetailText {
        objectName: "counts"
        visible: root.keyUsable
        Layout.fillWidth: true
        text: root.storage ? root.storage.countsLine : ""
    }
    DetailText {
        objectName: "waitingSize"
        visible: root.keyUsable && text !== ""
        Layout.fillWidth: true
        text: root.storage ? root.storage.waitingSizeLine : ""
    }
    DetailText {
        objectName: "inbox"
        visible: root.keyUsable && text !== ""
        Layout.fillWidth: true
        text: root.storage ? root.storage.inboxLine : ""
    }

    // Always there: it keeps the card's content at the top.
    CardButtons {
        DesignButton {
            objectName: "addKey"
            visible: !root.keyUsable
            text: "Add the key\u2026"
            onClicked: root.settings.showStorageKey()
        }
    }
}
