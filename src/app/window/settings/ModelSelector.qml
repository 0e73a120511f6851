import QtQuick
import QtQuick.Layouts
import Velmora

// One model choice of the settings draft: the provider menu, the provider's
// models once one is chosen, and under them the line that says what is
// missing. It reports a new choice in `chosen`; the pane puts it into the draft.
ColumnLayout {
    id: root

    required property StatusModel status
    required property SettingsModel settings
    // {provider, model}: the draft's choice; an empty provider is None.
    property var choice: ({ provider: "", model: "" })
    // "speech" or "text".
    property string capability
    property bool allowsNone: false
    // The choice to start from when another provider is picked; by default
    // that provider with no model.
    property var draftFor: provider => ({ provider: provider, model: "" })

    signal chosen(var choice)

    readonly property var snapshot: status.snapshot
    readonly property string provider: choice && choice.provider ? choice.provider : ""
    // The providers offered: those with a usable key, and the chosen one.
    readonly property var providers: settings.providersOffering(capability).filter(
                                         p => p === provider || (!!snapshot && snapshot.modelReady[p]))

    spacing: 6

    RowLayout {
        Layout.alignment: Qt.AlignRight
        // As tall as the models' reload button, so that the rows below keep
        // their place when a provider is chosen.
        Layout.minimumHeight: 28
        spacing: 8

        MenuPicker {
            objectName: "providerMenu"
            title: "Provider"
            options: (root.allowsNone ? [{ text: "None", value: "" }] : []).concat(
                         root.providers.map(p => ({ text: root.settings.providerName(p), value: p })))
            value: root.provider
            onPicked: value => {
                if (value !== root.provider)
                    root.chosen(root.draftFor(value))
            }
        }
        ModelPicker {
            objectName: "modelPicker"
            visible: root.provider !== ""
            status: root.status
            settings: root.settings
            provider: root.provider
            capability: root.capability
            selection: root.choice && root.choice.model ? root.choice.model : ""
            onSelected: text => root.chosen({ provider: root.provider, model: text })
        }
    }

    ModelPickerStatus {
        id: status
        objectName: "modelStatus"
        Layout.alignment: Qt.AlignRight
        // Its line stays, empty when there is nothing to say, so that the
        // rows below keep their place while a choice is made.
        status: root.status
        settings: root.settings
        provider: root.provider
        capability: root.capability
        selection: root.choice && root.choice.model ? root.choice.model : ""
        allowsNone: root.allowsNone
    }
}
