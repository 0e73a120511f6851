pragma Singleton
import QtQuick

// The one selection of read-only text that Ctrl+C copies: the text selected
// last. A new selection elsewhere clears the one before, so that a single
// copy shortcut is live at a time.
QtObject {
    property Item owner: null

    function take(text) {
        if (owner && owner !== text)
            owner.deselect();
        owner = text;
    }
}
