import QtQuick

// The heading of a card or group, always in capitals.
Text {
    Accessible.role: Accessible.Heading
    Accessible.name: text
    font.pixelSize: 12
    font.weight: Font.DemiBold
    font.letterSpacing: 0.48
    font.capitalization: Font.AllUppercase
    color: Theme.secondaryText
    textFormat: Text.PlainText
}
