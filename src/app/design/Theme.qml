pragma Singleton
import QtQuick
import Velmora

// The one place of the application's look: named colours with a value for
// the dark and one for the light appearance of the desktop, the colours that
// do not change with it, and the fonts. Sizes are in logical pixels.
QtObject {
    readonly property bool dark: Appearance.dark

    readonly property color text: dark ? "#F2F2F4" : "#1D1D1F"
    readonly property color secondaryText: dark ? "#A1A1A8" : "#5C5C63"
    readonly property color background: dark ? "#1E1E20" : "#FFFFFF"
    readonly property color sidebar: dark ? "#262628" : "#F2F2F4"
    readonly property color border: dark ? "#3A3A3E" : "#DCDCE0"
    readonly property color rowSeparator: dark ? "#323235" : "#ECECF0"
    readonly property color groupBackground: dark ? "#232325" : "#FAFAFB"
    readonly property color controlBorder: dark ? "#4A4A50" : "#C6C6CC"
    readonly property color controlBackground: dark ? "#2E2E31" : "#FFFFFF"
    readonly property color accent: dark ? "#2F7CF0" : "#0A64D8"
    readonly property color success: dark ? "#4CC26B" : "#1A7F37"
    readonly property color successBackground: dark ? "#1A2B1F" : "#EEF7F0"
    readonly property color successBorder: dark ? "#2D4A35" : "#C9E3CF"
    readonly property color warning: dark ? "#F0A35E" : "#A84A00"
    readonly property color warningBackground: dark ? "#30251A" : "#FDF5EC"
    readonly property color warningBorder: dark ? "#553F28" : "#F0DCC4"
    readonly property color danger: dark ? "#FF6B5E" : "#C0261A"
    readonly property color dangerBackground: dark ? "#33201E" : "#FDF0EF"
    readonly property color dangerBorder: dark ? "#5A3330" : "#F2CFCB"
    readonly property color barTrack: dark ? "#3A3A3E" : "#E4E4E8"
    readonly property color barFill: dark ? "#F2F2F4" : "#1D1D1F"

    // Text and icons on the accent ("onAccent" would read as a signal handler in QML).
    readonly property color accentForeground: "#FFFFFF"
    readonly property color record: "#FF5A36"

    readonly property font body: Qt.font({ pixelSize: 13, weight: Font.Normal })
    readonly property font bodySemibold: Qt.font({ pixelSize: 13, weight: Font.DemiBold })
    readonly property font caption: Qt.font({ pixelSize: 12, weight: Font.Normal })
    readonly property font value: Qt.font({ pixelSize: 15, weight: Font.DemiBold })
    readonly property font title: Qt.font({ pixelSize: 17, weight: Font.DemiBold })

    // The recording detail: running text of transcripts and summaries, the
    // recording's title, summary headings, the video's letterbox, marks.
    readonly property font reading: Qt.font({ pixelSize: 14, weight: Font.Normal })
    readonly property font detailTitle: Qt.font({ pixelSize: 20, weight: Font.DemiBold })
    readonly property font captionSemibold: Qt.font({ pixelSize: 12, weight: Font.DemiBold })
    readonly property font summaryHeading1: Qt.font({ pixelSize: 16, weight: Font.DemiBold })
    readonly property font summaryHeading2: Qt.font({ pixelSize: 14, weight: Font.DemiBold })
    readonly property color videoBackground: "#000000"
    readonly property font mark: Qt.font({ pixelSize: 11, weight: Font.Normal })
}
