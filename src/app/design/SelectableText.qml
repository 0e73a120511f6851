import QtQuick
import Velmora

// Read-only running text that the user can select with the mouse and copy:
// Ctrl+C, or Copy in the menu of a right click. Selecting takes no keyboard
// focus, so that the view's own keys (Space plays or pauses) keep working.
TextEdit {
    id: text

    readOnly: true
    selectByMouse: true
    activeFocusOnPress: false
    wrapMode: TextEdit.Wrap
    color: Theme.text
    selectionColor: Theme.accent
    selectedTextColor: Theme.accentForeground

    // Read as running text (its words, without markup), not as a field.
    Accessible.role: Accessible.Paragraph
    Accessible.name: getText(0, length).trim()
    // With its words as text, by character, word and line.
    Component.onCompleted: AccessibleItems.readingText(text)

    onSelectedTextChanged: if (selectedText !== "") TextSelection.take(text)

    Shortcut {
        sequences: [StandardKey.Copy]
        enabled: TextSelection.owner === text && text.selectedText !== ""
        onActivated: text.copy()
    }
}
