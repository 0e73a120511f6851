import QtQuick
import QtQuick.Controls.Basic

// A menu bound to a value: `options` are {text, value} pairs, the entry whose
// value equals `value` is shown, and choosing an entry reports its value in
// `picked`. The title is not shown but names the menu to accessibility. An
// entry too long for its place is cut at its end and shown whole in a tooltip.
ComboBox {
    id: control

    property string title
    property var options: []
    property var value

    signal picked(var value)

    model: options
    textRole: "text"
    valueRole: "value"
    currentIndex: options.findIndex(option => option.value === value)
    font: Theme.body
    // Its ideal size: wide enough for every entry.
    implicitWidth: leftPadding + rightPadding + Math.max(24, ...options.map(option => metrics.advanceWidth(option.text)))
    implicitHeight: 24
    leftPadding: 8
    rightPadding: 24
    Accessible.name: title
    // A screen reader's press opens the options, as a click does.
    Accessible.onPressAction: popup.visible ? popup.close() : popup.open()
    hoverEnabled: true
    ToolTip.visible: hovered && shownText.truncated
    ToolTip.text: displayText
    onActivated: index => control.picked(options[index].value)

    FontMetrics {
        id: metrics
        font: control.font
    }

    // Entries may be names from a service: plain text only.
    delegate: ItemDelegate {
        required property var modelData
        required property int index

        width: ListView.view ? ListView.view.width : implicitWidth
        // The option's name to a screen reader; the text below shows it.
        text: modelData.text
        highlighted: control.highlightedIndex === index
        hoverEnabled: true
        ToolTip.visible: hovered && entryText.truncated
        ToolTip.text: modelData.text
        contentItem: Text {
            id: entryText
            text: modelData.text
            font: control.font
            color: Theme.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText
        }
    }
    contentItem: Text {
        id: shownText
        objectName: "shownText"
        text: control.displayText
        font: control.font
        color: Theme.text
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
    indicator: Text {
        x: control.width - width - 8
        anchors.verticalCenter: parent.verticalCenter
        text: "⌄"
        font: Theme.caption
        color: Theme.secondaryText
        textFormat: Text.PlainText
    }
    background: Rectangle {
        radius: 6
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.controlBorder

        FocusRing {
            shown: control.visualFocus
        }
    }
}
