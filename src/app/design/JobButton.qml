import QtQuick

// Starts one kind of coordinator job. While that job runs a small spinner
// stands in its place, so the job cannot be asked for twice; while any job
// runs, or without a job coordinator, the button is disabled.
Item {
    id: root

    property string title
    // What a screen reader calls the button, where the title alone does not
    // say what it acts on.
    property string accessibleName: title
    // The job kind this button starts, by name ("sync", "login", ...).
    property string kind
    property bool primary: false
    // When set to true or false it decides whether the job counts as
    // running; left undefined, the button compares `runningKind` with `kind`.
    property var isRunning: undefined
    // The kind of the job now running; empty when none runs.
    property string runningKind
    property bool hasCoordinator: true

    signal clicked()

    readonly property bool running: typeof isRunning === "boolean" ? isRunning
                                                                   : runningKind !== "" && runningKind === kind

    implicitWidth: running ? 28 : button.implicitWidth
    implicitHeight: 28

    Spinner {
        objectName: "spinner"
        anchors.centerIn: parent
        visible: root.running
        running: root.running
    }

    DesignButton {
        id: button
        objectName: "button"
        anchors.fill: parent
        visible: !root.running
        text: root.title
        Accessible.name: root.accessibleName
        primary: root.primary
        enabled: root.runningKind === "" && root.hasCoordinator
        onClicked: root.clicked()
    }
}
