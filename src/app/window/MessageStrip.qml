import QtQuick

// A problem shown in full inside a card, in the danger colours.
BorderedBox {
    id: strip

    property string text

    topPadding: 10
    bottomPadding: 10
    leftPadding: 14
    rightPadding: 14
    fill: Theme.dangerBackground
    stroke: Theme.dangerBorder

    contentItem: Text {
        Accessible.name: text
        text: strip.text
        font: Theme.body
        color: Theme.danger
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
