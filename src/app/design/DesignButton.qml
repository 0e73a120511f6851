import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// The application's button: 28 high, a one-line label with 12 of padding at
// each side, on a rounded rectangle; `primary` fills it with the accent,
// `fullWidth` stretches it over the width a layout offers; `destructive`
// fills it with the danger colour, for a confirmation that removes something.
// A ring outside it shows keyboard focus.
T.Button {
    id: control

    property bool primary: false
    property bool destructive: false
    readonly property bool filled: primary || destructive
    readonly property color fillColour: destructive ? Theme.danger : Theme.accent
    property bool fullWidth: false

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 28
    Layout.fillWidth: fullWidth
    Layout.minimumHeight: 28
    Layout.maximumHeight: 28
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    font: Theme.body
    opacity: enabled ? 1 : 0.45
    // A screen reader's press is a click.
    Accessible.onPressAction: if (enabled) clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.filled ? Theme.accentForeground : Theme.text
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Item {
        implicitHeight: 28

        // The shadow: black at 5%, one point down.
        Rectangle {
            y: 1
            width: parent.width
            height: parent.height
            radius: 6
            color: Qt.rgba(0, 0, 0, 0.05)
        }
        Rectangle {
            objectName: "fill"
            anchors.fill: parent
            radius: 6
            color: control.filled ? control.fillColour : Theme.controlBackground
            border.width: 1
            border.color: control.filled ? control.fillColour : Theme.controlBorder
        }
        Rectangle {
            objectName: "pressed"
            anchors.fill: parent
            radius: 6
            color: Qt.rgba(0, 0, 0, control.down ? 0.08 : 0)
        }
        FocusRing {
            shown: control.visualFocus
        }
    }
}
