import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The search popover of a long model list: a search field over the models
// it finds; clicking a model chooses it (`chose`).
ColumnLayout {
    id: root

    // The whole loaded list, {id, name} each, in the model's order.
    property var list: []
    property string selection
    property string query

    signal chose(string text)

    readonly property var matches: ModelPickerText.matches(list, query)

    implicitWidth: 380
    implicitHeight: 420
    spacing: 8

    SettingsTextField {
        objectName: "searchField"
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        placeholderText: "Search " + root.list.length + " models"
        focus: true
        onTextChanged: root.query = text
    }

    Text {
        objectName: "notInList"
        Accessible.name: text
        visible: root.selection !== "" && !ModelPickerText.holds(root.list, root.selection)
        Layout.fillWidth: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        text: root.selection + " (not in the list)"
        font: Theme.caption
        color: Theme.secondaryText
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
    }

    ListView {
        id: rows
        objectName: "searchRows"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 12
        Layout.rightMargin: 12
        Layout.bottomMargin: 12
        clip: true
        model: root.matches
        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
            Accessible.name: "Models"
        }

        delegate: AbstractButton {
            id: row

            required property var modelData
            readonly property bool chosen: modelData.id === root.selection
            readonly property bool named: !!modelData.name && modelData.name !== modelData.id

            objectName: "searchRow"
            width: ListView.view.width
            // A name or ID cut at its end shows whole under the pointer.
            hoverEnabled: true
            ToolTip.visible: hovered && (nameText.truncated || idText.truncated)
            ToolTip.text: row.named ? row.modelData.name + "\n" + row.modelData.id : row.modelData.id
            leftPadding: 8
            rightPadding: 8
            topPadding: 5
            bottomPadding: 5
            onClicked: root.chose(modelData.id)

            contentItem: Column {
                spacing: 1

                Text {
                    id: nameText
                    objectName: "modelName"
                    width: parent.width
                    text: row.named ? row.modelData.name : row.modelData.id
                    font: Theme.body
                    color: row.chosen ? Theme.accentForeground : Theme.text
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
                Text {
                    id: idText
                    objectName: "modelID"
                    width: parent.width
                    visible: row.named
                    text: row.modelData.id
                    font: Theme.caption
                    color: row.chosen ? Qt.rgba(Theme.accentForeground.r, Theme.accentForeground.g, Theme.accentForeground.b, 0.85)
                                      : Theme.secondaryText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
            }
            background: Rectangle {
                radius: 6
                color: row.chosen ? Theme.accent : "transparent"
            }
        }

        Text {
            objectName: "noMatch"
            Accessible.name: text
            anchors.centerIn: parent
            visible: root.matches.length === 0
            text: "No model matches"
            font: Theme.body
            color: Theme.secondaryText
            textFormat: Text.PlainText
        }
    }
}
