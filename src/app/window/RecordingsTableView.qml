import QtQuick
import Velmora
import QtQuick.Controls.Basic

// The recordings pane's table: a header of sortable and plain columns over
// the rows of a RecordingTable, with several-row selection by click, Ctrl
// and Shift, the arrows, Home, End, the page keys and Ctrl+A, the row the
// keys reach kept in sight; Return or a double click opens one recording; a
// secondary click selects the row unless it is already selected and offers
// its menu, which the Menu key and Shift+F10 offer for the row the keys are
// on.
Item {
    id: view

    // The RecordingTable behind the rows.
    required property RecordingTable table
    // Run with the IDs concerned.
    signal openRequested(string id)
    signal menuRequested(var ids, point position)

    // `yields`: the order in which the columns give up their room when the
    // table is narrower than their ideal widths: the speakers first, then
    // the date and the length, never below what their fixed forms
    // (`sample`) need, then the state, and the name, the row's own words,
    // last.
    readonly property var columns: [
        { key: "recorded", title: "Recorded", minimum: 120, ideal: 200, sortable: true, yields: 1,
          sample: "0000-00-00 00:00" },
        { key: "name", title: "Name", minimum: 100, ideal: 280, sortable: false, yields: 3, sample: "" },
        { key: "duration", title: "Duration", minimum: 70, ideal: 130, sortable: true, yields: 1,
          sample: "00 h 00 min" },
        { key: "speakers", title: "Speakers", minimum: 90, ideal: 250, sortable: false, yields: 0, sample: "" },
        { key: "state", title: "State", minimum: 110, ideal: 170, sortable: false, yields: 2, sample: "" }
    ]
    readonly property real inset: 12
    readonly property var widths: columnWidths(width - 2 * inset)

    FontMetrics {
        id: bodyMetrics
        font: Theme.body
    }

    // The rows' height, known before any row is made, so that a row's
    // cells are laid out once, at the height they keep: a line of the body
    // font with 4 px above and below it.
    readonly property real rowHeight: Math.ceil(bodyMetrics.height) + 8

    // Beyond the ideal widths each column grows in proportion. Short of
    // them, the columns shrink towards their floors in the order of
    // `yields`, those of one turn in proportion to what each can give.
    function columnWidths(room) {
        const ideal = columns.reduce((sum, column) => sum + column.ideal, 0);
        if (room >= ideal)
            return columns.map(column => column.ideal * room / ideal);
        // The cells' padding and a pixel for rounding.
        const floors = columns.map(column => Math.min(column.ideal, Math.max(column.minimum,
                                   Math.ceil(bodyMetrics.advanceWidth(column.sample)) + 13)));
        const widths = columns.map(column => column.ideal);
        let missing = ideal - room;
        for (let turn = 0; missing > 0 && turn <= 3; ++turn) {
            const members = columns.map((column, index) => index).filter(index => columns[index].yields === turn);
            const slack = members.reduce((sum, index) => sum + widths[index] - floors[index], 0);
            const share = slack > 0 ? Math.min(1, missing / slack) : 0;
            for (const index of members)
                widths[index] -= (widths[index] - floors[index]) * share;
            missing -= slack * share;
        }
        return widths;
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

    // The keys act on the table from the start of a showing.
    function takeKeys() {
        list.forceActiveFocus();
    }

    function layOutAhead() {
        list.ensurePolished();
    }

    // Gives the keys back to the list once a menu or an alert that took them
    // has closed, unless another control holds them by then.
    function returnFocus() {
        KeyboardFocus.returnTo(list);
    }

    // The user's own removal of these rows, under way: once they are gone,
    // the row that took the place of the first of them becomes the current
    // one (the selection stays without them), so that the keys go on from
    // where the removed rows were.
    property var removing: []
    property int removingAt: -1
    function followRemoval(ids) {
        const rows = ids.map(id => view.table.rowOf(id)).filter(row => row >= 0);
        view.removing = rows.length > 0 ? ids : [];
        view.removingAt = rows.length > 0 ? Math.min(...rows) : -1;
    }
    Connections {
        target: view.table
        function onRowsChanged() {
            if (view.removing.length === 0 || view.removing.some(id => view.table.rowOf(id) >= 0))
                return;
            const row = Math.min(view.removingAt, view.table.count - 1);
            view.removing = [];
            if (row >= 0) {
                view.table.makeCurrent(row);
                list.showCurrent();
            }
        }
    }

    // Gives the keys back to the row of this recording, as when the user
    // returns from it: the row becomes the current one, alone selected
    // unless it already is.
    function focusRecording(id) {
        const listed = view.table.rowOf(id) >= 0;
        if (listed && (view.table.selection.length !== 1 || view.table.selection[0] !== id))
            view.table.selection = [id];
        KeyboardFocus.put(list);
        if (view.table.currentRow >= 0)
            list.positionViewAtIndex(view.table.currentRow, ListView.Contain);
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

                readonly property bool sorted: view.table.sortColumn === modelData.key

                objectName: "column_" + modelData.key
                width: view.widths[index]
                height: header.height
                // A column header to a screen reader, which says the sort
                // in words where the header shows an arrow; pressed, a
                // sortable one sorts as a click does.
                Accessible.role: Accessible.ColumnHeader
                Accessible.name: modelData.title + (!sorted ? "" : view.table.sortAscending ? ", sorted ascending"
                                                                                             : ", sorted descending")
                Accessible.onPressAction: if (modelData.sortable) view.table.sortBy(modelData.key)

                Text {
                    // The header says it.
                    Accessible.ignored: true
                    anchors.fill: parent
                    leftPadding: 6
                    rightPadding: 6
                    verticalAlignment: Text.AlignVCenter
                    text: modelData.title + (parent.sorted ? (view.table.sortAscending ? " \u25B4" : " \u25BE") : "")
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
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: "Recordings"
        model: view.table
        currentIndex: view.table.currentRow
        highlightFollowsCurrentItem: false
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            Accessible.name: "Recordings"
        }

        Component.onCompleted: view.table.shownBy(list)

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

        // Whole rows in sight: what the page keys move by. The rows are all
        // of one height.
        readonly property int pageRows: contentHeight > 0 ? Math.max(1, Math.floor(height * count / contentHeight)) : 1

        function step(delta) {
            view.table.step(delta);
            showCurrent();
        }
        function moveTo(row) {
            view.table.moveTo(row);
            showCurrent();
        }
        // The keyboard's context menu: that of the row the keys are on,
        // shown under it, as a secondary click on it would offer.
        function openMenu() {
            const row = view.table.currentRow;
            if (row < 0)
                return;
            showCurrent();
            const item = itemAtIndex(row);
            const position = item ? item.mapToItem(view, view.inset, item.height) : Qt.point(view.inset, 0);
            view.menuRequested(view.table.idsConcerned(row), position);
        }
        function showCurrent() {
            if (view.table.currentRow >= 0)
                positionViewAtIndex(view.table.currentRow, ListView.Contain);
        }

        Keys.onUpPressed: step(-1)
        Keys.onDownPressed: step(1)
        Keys.onPressed: event => {
            switch (event.key) {
            case Qt.Key_PageUp:
                step(-pageRows);
                break;
            case Qt.Key_PageDown:
                step(pageRows);
                break;
            case Qt.Key_Home:
                moveTo(0);
                break;
            case Qt.Key_End:
                moveTo(count - 1);
                break;
            case Qt.Key_A:
                if (event.modifiers !== Qt.ControlModifier)
                    return;
                view.table.selectAll();
                break;
            case Qt.Key_Menu:
                openMenu();
                break;
            case Qt.Key_F10:
                if (!(event.modifiers & Qt.ShiftModifier))
                    return;
                openMenu();
                break;
            default:
                return;
            }
            event.accepted = true;
        }
        Keys.onReturnPressed: view.openConcerned(view.table.selection)
        Keys.onEnterPressed: view.openConcerned(view.table.selection)

        // Rows scrolled out of sight are kept and given the rows scrolled
        // in: a row holds nothing of its own beyond what the table gives it.
        // None is made beyond those in sight: rows kept made on either side
        // would have the first pages of a quick scroll make rows ahead as
        // well as those scrolled in, with none scrolled out to give.
        reuseItems: true
        cacheBuffer: 0

        // The row the keys act on, while the list has the keyboard: one
        // ring that follows the current row.
        Item {
            readonly property Item current: list.currentItem
            x: current ? current.x : 0
            y: current ? current.y : 0
            z: 2
            width: current ? current.width : 0
            height: current ? current.height : 0
            visible: current !== null && list.activeFocus

            FocusRing {
                shown: true
                controlRadius: 0
                anchors.margins: 1
                border.color: parent.current && parent.current.selected ? Theme.accentForeground : Theme.accent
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
            required property string spoken

            readonly property Item speakersCell: speakersOfRow

            objectName: "row_" + id
            width: ListView.view.width
            height: view.rowHeight
            color: selected ? Theme.accent : index % 2 === 1 ? Theme.groupBackground : "transparent"
            Accessible.role: Accessible.ListItem
            Accessible.name: spoken
            Accessible.selected: selected
            Accessible.focusable: true
            // A screen reader's press opens the row, as Return does.
            Accessible.onPressAction: view.openRequested(id)

            readonly property color textColour: selected ? Theme.accentForeground : Theme.text

            Row {
                x: view.inset

                TableCell {
                    objectName: "recordedCell"
                    width: view.widths[0]
                    height: row.height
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
                    id: speakersOfRow
                    objectName: "speakersCell"
                    width: view.widths[3]
                    height: row.height
                    text: row.speakers
                    color: row.textColour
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
                    if (mouse.button !== Qt.RightButton) {
                        view.table.click(row.index, mouse.modifiers);
                        return;
                    }
                    if (!row.selected)
                        view.table.click(row.index, Qt.NoModifier);
                    view.menuRequested(view.table.idsConcerned(row.index), mapToItem(view, mouse.x, mouse.y));
                }
                onDoubleClicked: mouse => {
                    if (mouse.button === Qt.LeftButton)
                        view.openConcerned(view.table.idsConcerned(row.index));
                }
            }
        }
    }

    HoverHandler {
        id: pointer
    }

    // The speakers of the row under the pointer, in full: one tip for all
    // rows, over the cell the pointer rests on.
    Item {
        id: speakersHover

        // The speakers cell under the pointer; null while it is elsewhere.
        readonly property Item cell: {
            if (!pointer.hovered)
                return null;
            const inList = list.mapFromItem(view, pointer.point.position);
            if (!list.contains(inList))
                return null;
            const row = list.itemAt(inList.x + list.contentX, inList.y + list.contentY);
            if (!row)
                return null;
            const inCell = row.speakersCell.mapFromItem(list, inList);
            return row.speakersCell.contains(inCell) ? row.speakersCell : null;
        }
        readonly property bool hovered: cell !== null
        readonly property point at: {
            // The tip follows the cell as the list scrolls under the pointer.
            list.contentY;
            return cell ? cell.mapToItem(view, 0, 0) : Qt.point(0, 0);
        }

        x: at.x
        y: at.y
        width: cell ? cell.width : 0
        height: cell ? cell.height : 0

        HelpTip {
            objectName: "speakersTip"
            control: speakersHover
            text: speakersHover.cell ? speakersHover.cell.text : ""
        }
    }

    // The keyboard focus with no current row yet: a ring around the rows.
    FocusRing {
        anchors.fill: list
        anchors.margins: 1
        shown: list.activeFocus && list.currentIndex < 0
        controlRadius: 0
    }
}
