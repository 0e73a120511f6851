import QtQuick
import QtQuick.Controls.Basic

// A long list of running text read by scrolling (a transcript, a summary),
// its rows of many heights made as they come into sight, with a scroll bar
// always shown. No row is current: the list would otherwise move a
// highlight after the current row's estimated place at every scroll, an
// animation that runs on, and keeps the window drawing, long after the
// scroll has ended.
ListView {
    id: list

    // What the list holds ("Transcript"): the name of its scroll bar.
    property string content

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    currentIndex: -1
    highlightFollowsCurrentItem: false
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
        Accessible.name: list.content
    }
}
