import QtQuick
import QtQuick.Controls.Basic
import Velmora

// The small indeterminate spinner of a job or a start under way, 16 wide,
// in the secondary text colour of the appearance.
BusyIndicator {
    implicitWidth: 16
    implicitHeight: 16
    padding: 0
    palette.dark: Theme.secondaryText
}
