import QtQuick
import Velmora
import QtQuick.Layouts

// A separator line of the panel, as wide as its content.
Item {
    Layout.fillWidth: true
    implicitHeight: 5

    Rectangle {
        y: 2
        width: parent.width
        height: 1
        color: Theme.border
    }
}
