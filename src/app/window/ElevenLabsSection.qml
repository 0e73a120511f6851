import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The overview's card of the ElevenLabs engine: whether its key is there,
// the balance in hours and credits, when the credits reset and the plan,
// and a control that reads the balance again.
ColumnLayout {
    id: root

    required property StatusModel status
    // For the way to the key.
    required property SettingsModel settings

    readonly property SnapshotView snapshot: status.snapshot
    readonly property string presence: snapshot ? snapshot.modelKeys.elevenlabs : ""
    readonly property bool keyPresent: presence === "file" || presence === "environment"
    readonly property BalanceView balance: snapshot ? snapshot.balance : null
    // "reading", "noKey", "balance" or "noBalance".
    readonly property string shows: !snapshot ? "reading" : !keyPresent ? "noKey" : balance ? "balance" : "noBalance"
    readonly property bool hasCredits: !!balance && balance.hasCredits && balance.creditsLimit > 0
    readonly property real remaining: hasCredits ? Math.max(0, balance.creditsLimit - balance.creditsUsed) : 0
    readonly property string creditsText: hasCredits ? PanelFormat.number(remaining) + " of "
                                                       + PanelFormat.number(balance.creditsLimit) : ""

    function resetLine() {
        if (!balance)
            return ""
        const parts = []
        if (balance.resets)
            parts.push("Resets " + PanelFormat.day(balance.resetsAt))
        if (balance.tier !== "")
            parts.push("plan: " + balance.tier)
        return parts.join(" \u00b7 ")
    }

    Layout.fillWidth: true
    Layout.fillHeight: true
    spacing: 8

    CardHeading {
        text: "ElevenLabs"
    }

    Text {
        objectName: "status"
        Accessible.name: text
        visible: root.shows === "reading" || root.shows === "noKey"
        Layout.fillWidth: true
        text: root.shows === "reading" ? "Reading\u2026"
                                       : root.presence === "unreadable" ? "API key unreadable" : "No API key"
        font: Theme.value
        color: Theme.text
        textFormat: Text.PlainText
    }

    Text {
        objectName: "keyUnreadable"
        Accessible.name: text
        visible: root.shows === "noKey" && root.presence === "unreadable"
        Layout.fillWidth: true
        text: "The stored key file cannot be read"
        font: Theme.caption
        color: Theme.danger
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    RowLayout {
        objectName: "balanceRow"
        visible: root.shows === "balance" || root.shows === "noBalance"
        Layout.fillWidth: true
        Layout.minimumHeight: 28
        Layout.topMargin: -4
        Layout.bottomMargin: -4
        spacing: 8

        Text {
            objectName: "balance"
            Accessible.name: text
            text: root.shows === "balance" ? "About " + PanelFormat.hours(root.balance.hours) + " hours left"
                                           : "Balance not read yet"
            font: Theme.value
            color: Theme.text
            textFormat: Text.PlainText
        }
        Item {
            Layout.fillWidth: true
        }
        Item {
            implicitWidth: 28
            implicitHeight: 28

            Spinner {
                objectName: "refreshing"
                anchors.centerIn: parent
                visible: root.status.balanceRefreshing
                running: visible
            }
            IconButton {
                objectName: "refresh"
                anchors.fill: parent
                visible: !root.status.balanceRefreshing
                lineIcon: "refresh"
                iconColor: Theme.secondaryText
                ToolTip.visible: hovered
                ToolTip.text: "Read the balance again"
                Accessible.name: "Read the balance again"
                onClicked: root.status.refreshBalance()
            }
        }
    }

    CreditBar {
        objectName: "creditBar"
        visible: root.shows === "balance" && root.hasCredits
        fraction: root.hasCredits ? root.remaining / root.balance.creditsLimit : 0
        Accessible.name: root.creditsText + " credits left"
    }
    Text {
        objectName: "credits"
        Accessible.name: text
        visible: root.shows === "balance" && root.hasCredits
        Layout.fillWidth: true
        text: root.creditsText + " credits"
        font: Theme.caption
        color: Theme.secondaryText
        textFormat: Text.PlainText
    }

    Text {
        objectName: "reset"
        Accessible.name: text
        visible: root.shows === "balance" && text !== ""
        Layout.fillWidth: true
        text: root.resetLine()
        font: Theme.caption
        color: Theme.secondaryText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }

    // Always there: it keeps the card's content at the top.
    CardButtons {
        DesignButton {
            objectName: "addKey"
            visible: root.shows === "noKey"
            text: "Add the key\u2026"
            onClicked: root.settings.showKey("elevenlabs")
        }
    }
}
