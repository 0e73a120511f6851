import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The models of one provider for one capability: a menu for short lists, a
// button with a search popover from 16 models on, the plain model text while
// the list is not loaded; and, for a provider that can be used, the reload.
RowLayout {
    id: root

    required property StatusModel status
    required property SettingsModel settings
    property string provider
    property string capability
    property string selection

    signal selected(string text)

    readonly property var snapshot: status.snapshot
    readonly property bool ready: provider !== "" && !!snapshot && !!snapshot.modelReady[provider]
    readonly property var list: settings.modelLists.find(l => l.provider === provider && l.capability === capability)
                                     ?? { state: "idle", models: [], failure: "" }
    readonly property var models: list.state === "loaded" ? list.models : []
    readonly property bool popover: list.state === "loaded" && models.length >= 16
    // The list's identity: a change of provider, capability or readiness loads it.
    readonly property string trigger: provider + "." + capability + "." + ready

    spacing: 8

    function load() {
        if (root.ready)
            root.settings.loadModels(root.provider, root.capability, false)
    }
    onTriggerChanged: load()
    Component.onCompleted: load()

    Text {
        id: modelText
        objectName: "modelText"
        Accessible.name: text
        visible: root.list.state !== "loaded"
        Layout.maximumWidth: 240
        text: root.selection === "" ? "No model" : root.selection
        font: Theme.body
        color: Theme.secondaryText
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignRight
        textFormat: Text.PlainText

        HoverHandler {
            id: modelTextHover
        }
        ToolTip.visible: modelTextHover.hovered && modelText.truncated
        ToolTip.text: modelText.text
    }

    MenuPicker {
        objectName: "modelMenu"
        visible: root.list.state === "loaded" && !root.popover
        Layout.maximumWidth: 280
        title: "Model"
        value: root.selection
        options: {
            const entries = root.selection === "" ? [{ text: "Choose a model", value: "" }] : []
            for (const info of root.models)
                entries.push({ text: ModelPickerText.label(info), value: info.id })
            if (root.selection !== "" && !ModelPickerText.holds(root.models, root.selection))
                entries.push({ text: root.selection + " (not in the list)", value: root.selection })
            return entries
        }
        onPicked: value => root.selected(value)
    }

    DesignButton {
        id: searchButton
        objectName: "modelButton"
        visible: root.popover
        Layout.maximumWidth: 260
        text: ModelPickerText.selectedLabel(root.selection, root.models)
        Accessible.name: "Model"
        hoverEnabled: true
        ToolTip.visible: hovered && searchLabel.truncated
        ToolTip.text: searchButton.text
        contentItem: Text {
            id: searchLabel
            objectName: "shownText"
            text: ModelPickerText.selectedLabel(root.selection, root.models)
            font: Theme.body
            color: Theme.text
            elide: Text.ElideRight
            maximumLineCount: 1
            rightPadding: 14
            verticalAlignment: Text.AlignVCenter
            textFormat: Text.PlainText

            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "↕"
                font.pixelSize: 9
                font.weight: Font.DemiBold
                color: Theme.text
                textFormat: Text.PlainText
            }
        }
        onClicked: search.open()

        Popup {
            id: search
            objectName: "modelSearch"
            width: 380
            height: 420
            y: -height - 6
            x: searchButton.width - width
            padding: 0
            modal: false
            focus: true
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            background: Rectangle {
                radius: 10
                color: Theme.background
                border.width: 1
                border.color: Theme.border
            }

            // Built anew each time the popover opens, so the search starts empty.
            contentItem: Loader {
                active: search.visible
                sourceComponent: ModelSearchList {
                    objectName: "modelSearchList"
                    list: root.models
                    selection: root.selection
                    onChose: text => {
                        root.selected(text)
                        search.close()
                    }
                }
            }
        }
    }

    Item {
        objectName: "reload"
        visible: root.ready
        implicitWidth: 28
        implicitHeight: 28

        Spinner {
            anchors.centerIn: parent
            visible: root.list.state === "loading"
            running: visible
        }
        IconButton {
            objectName: "reloadButton"
            anchors.fill: parent
            visible: root.list.state !== "loading"
            lineIcon: "refresh"
            iconColor: Theme.secondaryText
            ToolTip.visible: hovered
            ToolTip.text: "Load the models again"
            readonly property string providerName: root.settings.providerName(root.provider)
            // Without a provider it says what its tooltip says.
            Accessible.name: providerName !== "" ? "Load the " + providerName + " models again" : ToolTip.text
            onClicked: root.settings.loadModels(root.provider, root.capability, true)
        }
    }
}
