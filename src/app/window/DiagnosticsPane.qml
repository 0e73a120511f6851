import QtQuick
import Velmora
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The self-checks, run each time the pane is shown, one line each with a
// tick or a cross; the log command for the clipboard, the full check, and
// the developer tools, revealed by a triple click on the list's heading or
// always there in developer mode.
Item {
    id: pane

    // The shared status, the checks and the application's services for the
    // developer tools.
    required property StatusModel status
    required property DiagnosticsModel diagnostics
    required property AppServices services

    // Both start false each time the pane is made.
    property bool showDeveloper: false
    property bool copied: false

    readonly property bool running: diagnostics.running
    readonly property bool developerMode: services.developerModeByEnvironment

    // The full check started while the pane is shown has ended: its outcome
    // shows under it (the last run's, read again when the status is).
    property bool checkEnded: false
    readonly property string runningJob: status.running
    property string runningBefore: ""
    readonly property string checkOutcome: {
        if (!checkEnded)
            return ""
        if (status.message)
            return status.message
        const run = status.snapshot ? status.snapshot.lastRun : null
        return run && run.outcomeText ? "Last run: " + run.outcomeText : ""
    }
    onRunningJobChanged: {
        if (runningJob === "fullCheck")
            checkEnded = false
        else if (runningBefore === "fullCheck")
            checkEnded = true
        runningBefore = runningJob
    }

    Component.onCompleted: Qt.callLater(diagnostics.run)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        PaneHeader {
            title: "Diagnostics"

            DesignButton {
                objectName: "copyLogCommand"
                text: pane.copied ? "Copied" : "Copy log command"
                onClicked: {
                    LogCommand.copy();
                    pane.copied = true;
                }
            }
            Item {
                visible: pane.running
                implicitWidth: 28
                implicitHeight: 28

                Spinner {
                    objectName: "runningSpinner"
                    anchors.centerIn: parent
                    running: pane.running
                }
            }
            DesignButton {
                objectName: "runAgain"
                visible: !pane.running
                text: "Run again"
                primary: true
                onClicked: pane.diagnostics.run()
            }
        }

        // The view's own scroll bar, named for a screen reader.
        Binding {
            target: scroll.ScrollBar.vertical
            property: "Accessible.name"
            value: "Diagnostics"
        }
        ScrollView {
            id: scroll
            objectName: "body"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            contentHeight: body.implicitHeight + 20 + 24
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn

            ColumnLayout {
                id: body
                x: 24
                y: 20
                width: scroll.availableWidth - 48
                spacing: 16

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    Text {
                        objectName: "checksHeading"
                        Accessible.name: text
                        text: "Checks"
                        font: Theme.bodySemibold
                        color: Theme.text
                        textFormat: Text.PlainText

                        TapHandler {
                            // Every third tap in a row flips the developer section.
                            onTapped: if (tapCount % 3 === 0) pane.showDeveloper = !pane.showDeveloper
                        }
                    }

                    Rectangle {
                        objectName: "checkList"
                        Layout.fillWidth: true
                        implicitHeight: list.implicitHeight
                        radius: 10
                        color: Theme.groupBackground
                        border.width: 1
                        border.color: Theme.border

                        Column {
                            id: list
                            width: parent.width

                            Repeater {
                                model: pane.diagnostics.checks

                                DiagnosticCheckRow {
                                    required property DiagnosticCheckView modelData
                                    required property int index

                                    objectName: "check_" + index
                                    width: list.width
                                    ok: modelData.ok
                                    message: modelData.message
                                    separated: index > 0
                                }
                            }

                            Text {
                                objectName: "placeholder"
                                Accessible.name: text
                                visible: pane.diagnostics.checks.length === 0
                                leftPadding: 14
                                rightPadding: 14
                                topPadding: 10
                                bottomPadding: 10
                                text: pane.running ? "Reading\u2026" : "No checks yet"
                                font: Theme.body
                                color: Theme.secondaryText
                                textFormat: Text.PlainText
                            }
                        }
                    }
                }

                BorderedBox {
                    objectName: "fullCheckCard"
                    topPadding: 12
                    bottomPadding: 12
                    leftPadding: 16
                    rightPadding: 16
                    fill: "transparent"
                    stroke: Theme.border

                    contentItem: RowLayout {
                        spacing: 12

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1

                            Text {
                                Accessible.name: text
                                text: "Full check"
                                font: Theme.bodySemibold
                                color: Theme.text
                                textFormat: Text.PlainText
                            }
                            Text {
                                Accessible.name: text
                                Layout.fillWidth: true
                                text: "Verifies every downloaded audio file"
                                font: Theme.caption
                                color: Theme.secondaryText
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                            }
                            Text {
                                objectName: "fullCheckOutcome"
                                Accessible.name: text
                                visible: text !== ""
                                Layout.fillWidth: true
                                Layout.topMargin: 4
                                text: pane.checkOutcome
                                font: Theme.caption
                                color: Theme.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                            }
                        }
                        JobButton {
                            objectName: "fullCheck"
                            title: "Full check"
                            kind: "fullCheck"
                            runningKind: pane.status.running
                            hasCoordinator: pane.status.coordinator
                            onClicked: pane.status.fullCheck()
                        }
                    }
                }

                BorderedBox {
                    objectName: "developerBox"
                    visible: pane.showDeveloper || pane.developerMode
                    padding: 16
                    fill: "transparent"
                    stroke: Theme.border

                    contentItem: Loader {
                        active: parent.visible
                        sourceComponent: DeveloperSection {
                            services: pane.services
                        }
                    }
                }
            }
        }
    }
}
