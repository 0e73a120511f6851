import QtQuick

// Placeholder until the import status is built: the running import's
// progress or the last import's note; takes no space when there is neither.
Item {
    property var model
    implicitHeight: 0
}
