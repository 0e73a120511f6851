import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora
import QtQuick.Templates as T

// One turn of the transcript: its start time, the speaker's label (which
// names the speaker when the detail knows it), an "edited" mark, a playing
// mark and, under the pointer, Edit; beneath, its text or, while this turn
// is open in the editor, the inline editor. A click plays from the turn's
// start; the context menu offers Edit and, for a corrected turn, Revert.
Item {
    id: row

    // The turn's row in the transcript's list.
    required property int turnID
    required property int lower
    required property int upper
    required property string label
    required property double start
    required property string text
    required property bool edited
    // The text before the user's edits; null when there is none, "" when it was empty.
    required property var unedited
    // The turn's speaker ({id, label, name, scope, sample}); null when unknown.
    required property var speaker
    property bool isActive: false
    property bool canPlay: false
    property TurnEditor editor
    required property RecordingDetailModel detail
    required property StatusModel status
    property bool naming: false

    readonly property bool hovered: hover.hovered
    readonly property bool editing: editor.turn === turnID
    readonly property bool anyEditing: editor.turn !== undefined

    implicitHeight: column.implicitHeight + 18

    // Saved or cancelled, the editor leaves the keys to the turn's time.
    onEditingChanged: if (!editing) KeyboardFocus.returnTo(timeButton)

    function play() {
        if (editing || !canPlay)
            return;
        detail.player.seek(start);
        detail.player.play();
    }

    function openEditor() {
        editor.open({
                "id": turnID,
                "lower": lower,
                "upper": upper,
                "text": text
            });
    }

    function revert() {
        detail.edit({
                "lower": lower,
                "upper": upper,
                "text": unedited
            }, null);
    }

    Rectangle {
        objectName: "turnBackground"
        anchors.fill: parent
        radius: 8
        color: row.isActive ? Theme.sidebar : "transparent"
    }
    HoverHandler {
        id: hover
    }
    TapHandler {
        onTapped: row.play()
    }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: contextMenu.popup()
    }

    DesignMenu {
        id: contextMenu
        objectName: "turnMenu"

        DesignMenuItem {
            objectName: "menuCopy"
            text: "Copy"
            enabled: turnText.selectedText !== ""
            onTriggered: turnText.copy()
        }
        DesignMenuItem {
            objectName: "menuEdit"
            text: "Edit"
            enabled: !row.anyEditing
            onTriggered: row.openEditor()
        }
        DesignMenuItem {
            objectName: "menuRevert"
            text: "Revert"
            visible: row.edited && row.unedited !== null && row.unedited !== undefined
            enabled: row.status.running === ""
            onTriggered: row.revert()
        }
    }

    ColumnLayout {
        id: column
        x: 12
        y: 9
        width: row.width - 24
        spacing: 3

        Item {
            Layout.fillWidth: true
            implicitHeight: Math.max(header.implicitHeight, 22)

            RowLayout {
                id: header
                anchors.fill: parent
                // Edit, shown over the row's end, never covers the speaker's name.
                anchors.rightMargin: editButton.visible ? editButton.width + spacing : 0
                spacing: 10

                // The keyboard's way into the turn: Return plays from it,
                // the Menu key or Shift+F10 opens the turn's menu.
                T.AbstractButton {
                    id: timeButton
                    objectName: "turnTime"
                    focusPolicy: Qt.StrongFocus
                    implicitWidth: timeText.implicitWidth
                    implicitHeight: timeText.implicitHeight
                    text: DetailFormat.hms(row.start)
                    Accessible.name: "Play from " + text
                    onClicked: row.play()
                    Keys.onReturnPressed: row.play()
                    Keys.onEnterPressed: row.play()
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && event.modifiers & Qt.ShiftModifier)) {
                            contextMenu.popup(timeButton, 0, timeButton.height);
                            event.accepted = true;
                        }
                    }

                    contentItem: Text {
                        id: timeText
                        text: timeButton.text
                        font: Theme.caption
                        color: Theme.secondaryText
                        textFormat: Text.PlainText
                    }
                    background: Item {
                        FocusRing {
                            shown: timeButton.visualFocus
                            controlRadius: 3
                        }
                    }
                }
                SpeakerLabel {
                    objectName: "turnLabel"
                    visible: !row.speaker
                    Layout.fillWidth: true
                    // Whole pixels: a layout rounds a fraction down, which would cut a short label.
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Layout.preferredWidth
                    text: row.label
                    color: Theme.secondaryText
                }
                T.Button {
                    id: speakerButton
                    objectName: "turnSpeaker"
                    visible: !!row.speaker
                    // A long name gives way to the marks after it and is cut.
                    Layout.fillWidth: true
                    Layout.preferredWidth: Math.ceil(implicitWidth)
                    Layout.maximumWidth: Layout.preferredWidth
                    hoverEnabled: true
                    implicitWidth: speakerText.implicitWidth
                    implicitHeight: speakerText.implicitHeight
                    ToolTip.visible: hovered && !row.naming
                    ToolTip.text: "Name this speaker"
                    Accessible.name: speakerText.text
                    Accessible.description: ToolTip.text
                    Accessible.onPressAction: clicked()
                    onClicked: row.naming = true

                    contentItem: SpeakerLabel {
                        id: speakerText
                        // The button says it.
                        Accessible.ignored: true
                        text: row.label
                        color: row.speaker && row.speaker.name ? Theme.text : Theme.secondaryText
                    }
                    background: null

                    SpeakerNamePopup {
                        speaker: row.speaker
                        detail: row.detail
                        shown: row.naming
                        onClosed: row.naming = false
                    }
                }
                Rectangle {
                    objectName: "editedMark"
                    visible: row.edited
                    implicitWidth: editedText.implicitWidth + 10
                    implicitHeight: editedText.implicitHeight + 2
                    radius: 4
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.border

                    Text {
                        id: editedText
                        Accessible.name: text
                        anchors.centerIn: parent
                        text: "edited"
                        font: Theme.mark
                        color: Theme.secondaryText
                        textFormat: Text.PlainText
                    }
                }
                LineIconView {
                    objectName: "playingMark"
                    visible: row.isActive
                    implicitWidth: 14
                    implicitHeight: 14
                    icon: "playing"
                    size: 14
                    color: Theme.accent
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Playing"
                }
                Item {
                    Layout.fillWidth: true
                }
            }

            T.Button {
                id: editButton
                objectName: "turnEdit"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: row.hovered && !row.anyEditing
                implicitWidth: editLabel.implicitWidth + 16
                implicitHeight: 22
                Accessible.name: "Edit"
                onClicked: row.openEditor()

                contentItem: Item {
                    Row {
                        id: editLabel
                        anchors.centerIn: parent
                        spacing: 4

                        LineIconView {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12
                            height: 12
                            icon: "edit"
                            size: 12
                            color: Theme.secondaryText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Edit"
                            font: Theme.caption
                            color: Theme.text
                            textFormat: Text.PlainText
                        }
                    }
                }
                background: Rectangle {
                    radius: 5
                    color: Theme.controlBackground
                    border.width: 1
                    border.color: Theme.controlBorder
                }
            }
        }

        SelectableText {
            id: turnText
            objectName: "turnText"
            visible: !row.editing
            Layout.fillWidth: true
            text: row.text
            textFormat: TextEdit.PlainText
            font: Theme.reading

            // A click on the text plays like a click elsewhere on the row;
            // a drag selects.
            TapHandler {
                onTapped: row.play()
            }
        }

        Loader {
            objectName: "turnEditorLoader"
            Layout.fillWidth: true
            active: row.editing
            visible: active
            sourceComponent: TurnEditorView {
                editor: row.editor
                detail: row.detail
            }
        }
    }

    // The speaker's label or name on one line, cut at the tail; marks
    // stacked on one letter stay inside it.
    component SpeakerLabel: Text {
        Accessible.name: text
        font: Theme.bodySemibold
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        clip: true
    }

    // The inline editor of the turn's text with Cancel and Save.
    component TurnEditorView: ColumnLayout {
        id: view

        property TurnEditor editor
        required property RecordingDetailModel detail

        readonly property string busy: detail.saveBusy
        readonly property bool canSave: busy === "" && DetailFormat.canSaveTurnText(editor.text)

        spacing: 4

        function cancel() {
            editor.turn = undefined;
            editor.text = "";
        }

        function save() {
            if (detail.saveBusy !== "" || !DetailFormat.canSaveTurnText(editor.text))
                return;
            detail.edit({
                    "lower": editor.lower,
                    "upper": editor.upper,
                    "text": editor.text
                }, view.cancel);
        }

        // The editor's keys act only while the focus is in it, not while
        // another field of the detail (the title being renamed) holds it.
        readonly property bool holdsFocus: {
            for (let item = Window.activeFocusItem; item; item = item.parent)
                if (item === view)
                    return true;
            return false;
        }

        Shortcut {
            sequences: ["Ctrl+Return", "Ctrl+Enter"]
            enabled: view.holdsFocus
            onActivated: view.save()
        }
        Shortcut {
            sequence: "Escape"
            enabled: view.holdsFocus
            onActivated: view.cancel()
        }

        TextArea {
            id: area
            objectName: "turnTextArea"
            Layout.fillWidth: true
            Layout.minimumHeight: 66
            text: view.editor.text
            font: Theme.reading
            color: Theme.text
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            // The editor's inset plus the line's own margin that a desktop
            // text view adds, so the text keeps clear of the outline.
            leftPadding: 8
            rightPadding: 8
            topPadding: 6
            bottomPadding: 6
            focus: true
            Accessible.name: "Text of the turn"
            onTextChanged: view.editor.text = text
            Component.onCompleted: forceActiveFocus()

            background: Rectangle {
                radius: 6
                color: Theme.controlBackground
                border.width: 1
                border.color: Theme.accent
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 8

            RowLayout {
                visible: view.busy !== ""
                Layout.fillWidth: true
                spacing: 6

                LineIconView {
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 14
                    implicitHeight: 14
                    icon: "info"
                    size: 14
                    color: Theme.secondaryText
                }
                DetailText {
                    objectName: "turnBusyNote"
                    Layout.fillWidth: true
                    text: view.busy
                    wrapMode: Text.Wrap
                }
            }
            Item {
                visible: view.busy === ""
                Layout.fillWidth: true
            }
            DesignButton {
                objectName: "turnCancel"
                text: "Cancel"
                onClicked: view.cancel()
            }
            DesignButton {
                objectName: "turnSave"
                text: "Save"
                primary: true
                enabled: view.canSave
                onClicked: view.save()
            }
        }
    }
}
