import QtQuick

// Placeholder until the confirmation is built. `request` is null or
// {ids: [recording IDs], summary: text}; `dismissed` tells the owner to clear it.
Item {
    property var model
    property var request: null
    signal dismissed
}
