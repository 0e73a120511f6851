import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velmora

// Checks of what only the running system can show: notifications, start at
// login and the background scheduler. The diagnostics pane shows it in
// developer mode.
ColumnLayout {
    id: section

    required property AppServices services
    readonly property real captionSize: Qt.application.font.pixelSize > 0
                                        ? Qt.application.font.pixelSize * 0.85 : 11

    spacing: 6

    DeveloperSectionFacts {
        id: facts
        services: section.services
        // Shown with its services: the system's answers rather than the last
        // recorded ones.
        onServicesChanged: refresh()
    }

    Label {
        textFormat: Text.PlainText
        text: "Developer"
        font.bold: true
    }
    RowLayout {
        Button {
            objectName: "sendTestNotification"
            text: "Send test notification"
            // The call returns at once; the answer arrives as a fact.
            onClicked: facts.sendTestNotification()
        }
        Item {
            Layout.fillWidth: true
        }
    }
    Label {
        textFormat: Text.PlainText
        objectName: "notifications"
        text: "Notifications: " + facts.notifications
        font.pixelSize: section.captionSize
    }
    Label {
        textFormat: Text.PlainText
        objectName: "lastAction"
        text: "Last action: " + facts.lastAction
        font.pixelSize: section.captionSize
    }
    RowLayout {
        Button {
            objectName: "registerLoginItem"
            text: "Register login item"
            onClicked: facts.registerLoginItem()
        }
        Button {
            objectName: "unregisterLoginItem"
            text: "Unregister"
            onClicked: facts.unregisterLoginItem()
        }
    }
    Label {
        textFormat: Text.PlainText
        objectName: "loginItem"
        text: "Login item: " + facts.loginItem
        font.pixelSize: section.captionSize
    }
    Label {
        textFormat: Text.PlainText
        objectName: "loginItemError"
        visible: facts.loginItemError !== ""
        text: facts.loginItemError
        color: "red"
        font.pixelSize: section.captionSize
    }
    RowLayout {
        Button {
            objectName: "scheduler"
            text: facts.schedulerRunning ? "Stop scheduler" : "Start 1-minute scheduler test"
            onClicked: facts.toggleScheduler()
        }
    }
    Label {
        textFormat: Text.PlainText
        objectName: "schedulerLine"
        text: facts.schedulerLine
        font.pixelSize: section.captionSize
    }
}
