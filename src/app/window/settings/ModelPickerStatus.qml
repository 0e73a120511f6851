import QtQuick
import QtQuick.Layouts
import Velmora

// The line under a model choice that says what is missing: no key, the list
// loading or failed, no model chosen, or a saved model the list lacks. It
// says nothing for None or a model of the list.
RowLayout {
    id: root

    required property StatusModel status
    required property SettingsModel settings
    property string provider
    property string capability
    property string selection
    property bool allowsNone: false

    readonly property var snapshot: status.snapshot
    readonly property bool ready: !!snapshot && !!snapshot.modelReady[provider]
    readonly property var list: settings.modelLists.find(l => l.provider === provider && l.capability === capability)
                                     ?? { state: "idle", models: [], failure: "" }
    // One of: noKey, choose, none, notInList, failed, loading.
    readonly property string condition: {
        if (provider === "")
            return "none"
        if (!ready)
            return "noKey"
        if (list.state === "loaded") {
            if (selection === "")
                return "choose"
            return ModelPickerText.holds(list.models, selection) ? "none" : "notInList"
        }
        return list.state === "failed" ? "failed" : "loading"
    }
    readonly property var texts: ({
            noKey: "No key stored",
            choose: allowsNone ? "Choose a model, or None" : "Choose a model",
            none: "",
            notInList: "The saved model is not in " + settings.providerName(provider) + "'s list",
            failed: list.failure,
            loading: "Loading the models…"
        })
    readonly property var colours: ({
            noKey: Theme.danger,
            failed: Theme.danger,
            notInList: Theme.warning
        })

    spacing: 8

    Text {
        objectName: "statusText"
        Accessible.name: text
        text: root.texts[root.condition]
        font: Theme.caption
        color: root.colours[root.condition] || Theme.secondaryText
        textFormat: Text.PlainText
    }
    DesignButton {
        objectName: "addKey"
        visible: root.condition === "noKey"
        text: "Add the key…"
        onClicked: {
            root.settings.showKey(root.provider)
        }
    }
    DesignButton {
        objectName: "tryAgain"
        visible: root.condition === "failed"
        text: "Try again"
        onClicked: root.settings.loadModels(root.provider, root.capability, true)
    }
}
