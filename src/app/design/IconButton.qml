import QtQuick
import Velmora
import QtQuick.Templates as T

// A square button of 28 around an icon, with no border: a faint fill under
// the pointer, a stronger one while pressed, a ring with keyboard focus.
// Its tooltip names it to accessibility.
T.Button {
    id: control

    // The line icon shown, by name.
    property string lineIcon
    property color iconColor: Theme.text

    implicitWidth: 28
    implicitHeight: 28
    padding: 0
    hoverEnabled: true
    // Its help text names it, as the icon alone cannot.
    Accessible.name: text !== "" ? text : T.ToolTip.text
    // A screen reader's press is a click.
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Item {
        LineIconView {
            anchors.centerIn: parent
            icon: control.lineIcon
            size: 16
            color: control.iconColor
        }
    }

    background: Rectangle {
        objectName: "fill"
        radius: 6
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b,
                       control.down ? 0.12 : control.hovered ? 0.06 : 0)

        FocusRing {
            shown: control.visualFocus
        }
    }
}
