import QtQuick
import Velmora
import QtQuick.Templates as T

// A menu in the application's look: a rounded box of the control colours
// holding `DesignMenuItem`s. Closed, it gives the keys back to the control
// that held them when it opened, unless what it did moved them elsewhere.
T.Menu {
    id: control

    property Item opener: null

    onAboutToShow: opener = KeyboardFocus.holder(control.parent)
    onClosed: {
        KeyboardFocus.returnTo(opener);
        opener = null;
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)
    margins: 0
    padding: 4
    overlap: 1

    delegate: DesignMenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        interactive: Window.window ? contentHeight + control.topPadding + control.bottomPadding
                                     > Window.window.height : false
        clip: true
        currentIndex: control.currentIndex
    }

    background: Rectangle {
        implicitWidth: 160
        radius: 6
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.border
    }
}
