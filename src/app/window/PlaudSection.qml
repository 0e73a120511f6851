import QtQuick
import QtQuick.Layouts
import Velmora

// The overview's Plaud card: the state of the login and the one action that
// fits it: log in, log out, or cancel a login that waits in the browser.
ColumnLayout {
    id: root

    required property StatusModel status

    readonly property SnapshotView snapshot: status.snapshot
    readonly property string running: status.running
    readonly property bool hasCoordinator: status.coordinator
    readonly property string nickname: status.nickname
    readonly property string sessionKind: snapshot ? snapshot.session.kind : ""
    // "waiting", "loggedIn", "expired", "unreadable" or "notConnected".
    readonly property string shows: running === "login" ? "waiting"
                                  : sessionKind === "valid" || sessionKind === "accessExpired" ? "loggedIn"
                                  : sessionKind === "expired" || sessionKind === "unreadable" ? sessionKind
                                  : "notConnected"

    function statusLine() {
        switch (shows) {
        case "waiting": return "Waiting for approval\u2026"
        case "loggedIn": return nickname !== "" ? "Logged in as " + nickname : "Logged in"
        case "expired": return "Session expired"
        case "unreadable": return "The Plaud login cannot be read"
        }
        return snapshot ? "Not connected" : "Reading\u2026"
    }

    Layout.fillWidth: true
    Layout.fillHeight: true
    spacing: 8

    CardHeading {
        text: "Plaud"
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8

        Text {
            objectName: "status"
            Accessible.name: text
            Layout.fillWidth: root.shows !== "waiting"
            text: root.statusLine()
            font: Theme.value
            color: root.shows === "unreadable" ? Theme.danger : Theme.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Spinner {
            objectName: "waiting"
            visible: root.shows === "waiting"
            running: visible
        }
        Item {
            visible: root.shows === "waiting"
            Layout.fillWidth: true
        }
    }

    DetailText {
        objectName: "validUntil"
        visible: root.shows === "loggedIn"
        Layout.fillWidth: true
        text: visible && root.snapshot.session.hasRefreshExpiry
              ? "Session valid until " + PanelFormat.day(root.snapshot.session.refreshExpiresAt) : ""
    }

    CardButtons {
        DesignButton {
            objectName: "cancel"
            visible: root.shows === "waiting"
            text: "Cancel"
            onClicked: root.status.cancelJob("login")
        }
        JobButton {
            objectName: "logIn"
            visible: root.shows === "expired" || root.shows === "unreadable" || root.shows === "notConnected"
            title: "Log in"
            kind: "login"
            runningKind: root.running
            hasCoordinator: root.hasCoordinator
            onClicked: root.status.logIn()
        }
        JobButton {
            objectName: "logOut"
            visible: root.shows === "loggedIn" || root.shows === "expired"
            title: "Log out"
            kind: "logout"
            runningKind: root.running
            hasCoordinator: root.hasCoordinator
            onClicked: root.status.logOut()
        }
    }
}
