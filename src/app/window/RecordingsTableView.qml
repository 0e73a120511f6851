import QtQuick
import Velmora
import QtQuick.Controls.Basic

// The recordings pane's table: a header of sortable and plain columns over
// the rows of a RecordingTable, with several-row selection by click, Ctrl
// and Shift, the arrows and Ctrl+A; Return or a double click opens one
// recording; a secondary click offers the row's menu.
Item {
    id: view

    // The RecordingTable behind the rows.
    property var table
    // Run with the IDs concerned.
    signal openRequested(string id)
    signal menuRequested(var ids, point position)

    readonly property var columns: [
        { key: "recorded", title: "Recorded", minimum: 120, ideal: 200, sortable: true },
        { key: "name", title: "Name", minimum: 100, ideal: 280, sortable: false },
        { key: "duration", title: "Duration", minimum: 70, ideal: 130, sortable: true },
        { key: "speakers", title: "Speakers", minimum: 90, ideal: 250, sortable: false },
        { key: "state", title: "State", minimum: 110, ideal: 170, sortable: false }
    ]
    readonly property real inset: 12
    readonly property var widths: columnWidths(width - 2 * inset)

    // Between the minimum and the ideal widths as the room allows; beyond
    // the ideal widths each column grows in proportion.
    function columnWidths(room) {
        const minimum = columns.reduce((sum, column) => sum + column.minimum, 0);
        const ideal = columns.reduce((sum, column) => sum + column.ideal, 0);
        if (room >= ideal)
            return columns.map(column => column.ideal * room / ideal);
        const share = Math.max(0, (room - minimum) / (ideal - minimum));
        return columns.map(column => column.minimum + (column.ideal - column.minimum) * share);
    }

    function toneColour(tone) {
        switch (tone) {
        case "active": return Theme.accent;
        case "done": return Theme.success;
        case "danger": return Theme.danger;
        default: return Theme.secondaryText;
        }
    }

    function openConcerned(ids) {
        if (ids.length === 1)
            view.openRequested(ids[0]);
    }

    Row {
        id: header
        objectName: "tableHeader"
        x: view.inset
        height: 28

        Repeater {
            model: view.columns

            Item {
                required property var modelData
                required property int index

                objectName: "column_" + modelData.key
                width: view.widths[index]
                height: header.height

                Text {
                    anchors.fill: parent
                    leftPadding: 6
                    rightPadding: 6
                    verticalAlignment: Text.AlignVCenter
                    text: modelData.title + (view.table && view.table.sortColumn === modelData.key
                                             ? (view.table.sortAscending ? " \u25B4" : " \u25BE") : "")
                    font: Theme.bodySemibold
                    color: Theme.secondaryText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
                TapHandler {
                    onTapped: if (modelData.sortable) view.table.sortBy(modelData.key)
                }
            }
        }
    }

    Rectangle {
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Theme.rowSeparator
    }

    ListView {
        id: list
        objectName: "rows"
        anchors.top: header.bottom
        anchors.topMargin: 1
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        focus: true
        model: view.table
        currentIndex: view.table ? view.table.currentRow : -1
        highlightFollowsCurrentItem: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        // The keys act on the table from the start.
        Component.onCompleted: forceActiveFocus()

        // A reload or a new sort order keeps the place the list was scrolled to.
        property real keptY: 0
        Connections {
            target: view.table
            function onModelAboutToBeReset() { list.keptY = list.contentY; }
            function onModelReset() {
                list.contentY = Math.max(list.originY,
                                         Math.min(list.keptY, list.originY + list.contentHeight - list.height));
            }
        }

        Keys.onUpPressed: view.table.step(-1)
        Keys.onDownPressed: view.table.step(1)
        Keys.onReturnPressed: view.openConcerned(view.table.selection)
        Keys.onEnterPressed: view.openConcerned(view.table.selection)
        Keys.onPressed: event => {
            if (event.key === Qt.Key_A && event.modifiers === Qt.ControlModifier) {
                view.table.selectAll();
                event.accepted = true;
            }
        }

        delegate: Rectangle {
            id: row

            required property int index
            required property string id
            required property string recorded
            required property string name
            required property string duration
            required property string speakers
            required property string stateText
            required property string stateTone
            required property bool selected

            objectName: "row_" + id
            width: ListView.view.width
            height: recordedCell.implicitHeight
            color: selected ? Theme.accent : index % 2 === 1 ? Theme.groupBackground : "transparent"

            readonly property color textColour: selected ? Theme.accentForeground : Theme.text

            Row {
                x: view.inset

                TableCell {
                    id: recordedCell
                    objectName: "recordedCell"
                    width: view.widths[0]
                    topPadding: 4
                    bottomPadding: 4
                    text: row.recorded
                    color: row.textColour
                }
                TableCell {
                    objectName: "nameCell"
                    width: view.widths[1]
                    height: row.height
                    text: row.name
                    color: row.textColour
                }
                TableCell {
                    objectName: "durationCell"
                    width: view.widths[2]
                    height: row.height
                    text: row.duration
                    color: row.textColour
                }
                TableCell {
                    objectName: "speakersCell"
                    width: view.widths[3]
                    height: row.height
                    text: row.speakers
                    color: row.textColour
                    ToolTip.text: row.speakers
                    ToolTip.visible: speakersHover.hovered

                    HoverHandler {
                        id: speakersHover
                    }
                }
                TableCell {
                    objectName: "stateCell"
                    width: view.widths[4]
                    height: row.height
                    text: row.stateText
                    color: row.selected ? Theme.accentForeground : view.toneColour(row.stateTone)
                }
            }

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onPressed: list.forceActiveFocus()
                onClicked: mouse => {
                    if (mouse.button === Qt.RightButton)
                        view.menuRequested(view.table.idsConcerned(row.index), mapToItem(view, mouse.x, mouse.y));
                    else
                        view.table.click(row.index, mouse.modifiers);
                }
                onDoubleClicked: mouse => {
                    if (mouse.button === Qt.LeftButton)
                        view.openConcerned(view.table.idsConcerned(row.index));
                }
            }
        }
    }
}
