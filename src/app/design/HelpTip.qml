import QtQuick
import QtQuick.Controls.Basic

// A control's help text, shown under it while the pointer is over it:
// above, it would cover the row of buttons over the control.
ToolTip {
    // The control whose help this is; its `hovered` shows the tip.
    required property Item control

    parent: control
    y: control.height + 4
    visible: control.hovered && text !== ""
}
