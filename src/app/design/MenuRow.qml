import QtQuick
import Velmora
import QtQuick.Layouts
import QtQuick.Templates as T

// One clickable row of the panel: an icon, a title and, at the right end, a
// shortcut text that is only a label (the panel binds the keys). The whole
// row takes the click; a faint fill marks it under the pointer.
T.AbstractButton {
    id: control

    property string title
    // The line icon shown, by name.
    property string lineIcon
    // Empty when the row has no shortcut.
    property string shortcut

    Layout.fillWidth: true
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 28
    leftPadding: 8
    rightPadding: 8
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45
    Accessible.name: title

    contentItem: RowLayout {
        spacing: 8

        LineIconView {
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
            icon: control.lineIcon
            size: 16
            color: Theme.secondaryText
        }
        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: control.title
            font: Theme.body
            color: Theme.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "shortcut"
            visible: control.shortcut !== ""
            text: control.shortcut
            font: Theme.caption
            color: Theme.secondaryText
            textFormat: Text.PlainText
        }
    }

    background: Rectangle {
        objectName: "fill"
        radius: 5
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, control.hovered && control.enabled ? 0.08 : 0)

        FocusRing {
            shown: control.visualFocus
            controlRadius: 5
        }
    }
}
