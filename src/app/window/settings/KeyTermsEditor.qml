import QtQuick
import QtQuick.Controls.Basic

// The key terms, one per line, in a small box of fixed size; longer text
// scrolls inside it. The placeholder shows only while the text is empty.
Rectangle {
    id: root

    property string text

    signal edited(string text)

    implicitWidth: 240
    implicitHeight: 68
    radius: 6
    color: Theme.controlBackground
    border.width: 1
    border.color: editor.activeFocus ? Theme.accent : Theme.controlBorder
    Accessible.name: "Key terms"

    // The view's own scroll bars, named for a screen reader.
    Binding {
        target: scroll.ScrollBar.vertical
        property: "Accessible.name"
        value: "Key terms"
    }
    Binding {
        target: scroll.ScrollBar.horizontal
        property: "Accessible.name"
        value: "Key terms"
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.leftMargin: 3
        anchors.rightMargin: 3
        anchors.topMargin: 5
        anchors.bottomMargin: 5

        TextArea {
            id: editor
            objectName: "keyTermsText"
            text: root.text
            font: Theme.body
            color: Theme.text
            textFormat: TextEdit.PlainText
            padding: 0
            leftPadding: 5
            background: null
            selectByMouse: true
            Accessible.name: "Key terms"
            onTextChanged: if (text !== root.text) root.edited(text)
        }
    }

    Text {
        objectName: "placeholder"
        Accessible.name: text
        visible: root.text.length === 0
        x: 8
        y: 5
        text: "one per line"
        font: Theme.body
        color: Theme.secondaryText
        opacity: 0.7
        textFormat: Text.PlainText
    }
}
