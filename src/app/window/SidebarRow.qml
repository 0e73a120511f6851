import QtQuick
import Velmora
import QtQuick.Templates as T

// One pane's row of the sidebar: its icon and title on a rounded fill that
// takes the accent when the pane is shown and shows faintly under the
// pointer otherwise. The whole row is clickable.
// A tab button, so that a screen reader meets a page tab: Qt takes a
// control's role from its type, not from Accessible.role.
T.TabButton {
    id: row

    // The pane (a MainPanes.MainPane), with its title and line icon.
    property int pane
    property string title
    property string lineIcon
    property bool selected: false

    implicitHeight: 30
    leftPadding: 8
    rightPadding: 8
    hoverEnabled: true
    checkable: false
    autoExclusive: false
    checked: selected
    Accessible.name: title
    Accessible.selected: selected
    // A screen reader's press is a click.
    Accessible.onPressAction: clicked()

    contentItem: Row {
        spacing: 8

        LineIconView {
            objectName: "icon"
            anchors.verticalCenter: parent.verticalCenter
            icon: row.lineIcon
            size: 16
            color: row.selected ? Theme.accentForeground : Theme.secondaryText
        }
        Text {
            objectName: "title"
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            font: Theme.body
            color: row.selected ? Theme.accentForeground : Theme.text
            textFormat: Text.PlainText
        }
    }

    background: Rectangle {
        objectName: "fill"
        radius: 6
        color: row.selected ? Theme.accent
                            : Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, row.hovered ? 0.06 : 0)

        FocusRing {
            shown: row.visualFocus
        }
    }
}
