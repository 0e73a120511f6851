import QtQuick
import QtQuick.Controls.Basic

// A control's help text, shown under it while the pointer is over it:
// above, it would cover the row of buttons over the control. The text is
// shown as written, never as markup, and wraps past a reading width.
ToolTip {
    id: tip

    // The control whose help this is; its `hovered` shows the tip.
    required property Item control

    parent: control
    x: (control.width - width) / 2
    y: control.height + 4
    width: Math.min(implicitWidth, 400)
    visible: control.hovered && text !== ""

    contentItem: Text {
        text: tip.text
        font: tip.font
        color: tip.palette.toolTipText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
