import QtQuick
import Velmora

// The main window's sidebar: the wordmark, then one row per pane. The
// model's pane decides the selected row, and a click on a row sets it.
Item {
    id: sidebar

    // The window's model, whose pane the sidebar shows and sets.
    required property MainWindowModel mainWindow
    // Recordings leads back to the list from the recording open here.
    required property RecordingDetailModel detail

    readonly property int pane: mainWindow.pane

    // Recordings leads to the list, also from an open recording; the
    // other rows change nothing when their pane is shown.
    function choose(chosen) {
        if (mainWindow.pane !== chosen)
            mainWindow.pane = chosen;
        else if (chosen === MainPanes.MainPane.recordings && detail.openRecordingID !== "")
            detail.closeDetail();
    }

    Column {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 14
        anchors.bottomMargin: 14
        spacing: 18

        Item {
            width: 1
            height: 16
        }

        Item {
            objectName: "wordmark"
            width: 94.54 + 8
            height: 28
            Accessible.role: Accessible.Heading
            Accessible.name: "velmora"

            LogoView {
                anchors.centerIn: parent
                width: 94.54
                height: 20
                color: Theme.text
            }
        }

        Column {
            width: parent.width
            spacing: 2

            Repeater {
                model: sidebar.mainWindow.panes

                SidebarRow {
                    required property int modelData

                    objectName: "row_" + sidebar.mainWindow.paneName(modelData)
                    width: parent.width
                    pane: modelData
                    title: sidebar.mainWindow.paneTitle(modelData)
                    lineIcon: sidebar.mainWindow.paneIcon(modelData)
                    selected: sidebar.pane === modelData
                    onClicked: sidebar.choose(pane)
                }
            }
        }
    }
}
