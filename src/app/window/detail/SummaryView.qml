import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The Summary tab: the open recording's summary as styled text, a warning
// when it is older than the user's changes to the transcript, Copy (the
// Markdown, to the clipboard) and the button that asks for a new summary
// after a confirmation naming the provider the transcript goes to. The
// summary is a list of its blocks, each its own text, so that only the
// blocks in sight are laid out, however long the summary.
Item {
    id: root

    // The loaded detail; null until it is read.
    property OpenRecording recording
    required property RecordingDetailModel detail
    property bool confirming: false

    // A summary file too large to show is still the user's: it is offered
    // to open elsewhere, and replacing it is asked as replacing a summary.
    readonly property bool oversized: !!recording && String(recording.oversizedSummary) !== ""
    readonly property bool hasSummary: !!recording && (recording.hasSummary || oversized)
    readonly property bool warns: !!recording && recording.hasSummary && recording.transcriptChangedSinceSummary
    readonly property string note: detail.summaryUnavailableReason !== "" ? detail.summaryUnavailableReason : detail.regenerateBusy
    readonly property var confirmation: DetailFormat.regenerateConfirmation(detail.summaryProvider, hasSummary)
    // The block whose text the right click was on.
    property var menuText: null

    component CopyButton: DesignButton {
        objectName: "summaryCopy"
        visible: !!root.recording && root.recording.hasSummary
        text: "Copy"
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: "Copy the whole summary as Markdown"
        onClicked: Workspace.copy(root.recording.summaryMarkdown)
    }

    component RegenerateButton: DesignButton {
        objectName: "summaryRegenerate"
        text: root.hasSummary ? "Regenerate summary…" : "Write summary…"
        enabled: root.detail.canAskForSummary
        onClicked: root.confirming = true

        contentItem: Item {
            implicitWidth: label.implicitWidth
            implicitHeight: label.implicitHeight

            Row {
                id: label
                anchors.centerIn: parent
                spacing: 6

                LineIconView {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    icon: "forward"
                    size: 14
                    color: Theme.secondaryText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.hasSummary ? "Regenerate summary…" : "Write summary…"
                    font: Theme.body
                    color: Theme.text
                    textFormat: Text.PlainText
                }
            }
        }
    }

    ReadingList {
        id: list
        objectName: "summaryBlocks"
        anchors.fill: parent
        content: "Summary"
        bottomMargin: 24
        model: SummaryBlockList {
            source: root.detail
            style: {
                "body": Theme.reading.pixelSize,
                "heading1": Theme.summaryHeading1.pixelSize,
                "heading2": Theme.summaryHeading2.pixelSize,
                "heading3": Theme.reading.pixelSize,
                "headingGap": Theme.caption.pixelSize,
                "blockGap": 5,
                "marker": Theme.secondaryText,
                "link": Theme.accent
            }
        }
        // Laid out by the list at its left edge; the column keeps its margin inside.
        header: Item {
            width: list.width
            height: column.implicitHeight

            ColumnLayout {
                id: column
                x: 24
                width: list.width - 48
                spacing: 0

                Item {
                    Layout.preferredHeight: 14
                }
                BorderedBox {
                    objectName: "summaryWarning"
                    visible: root.warns
                    topPadding: 9
                    bottomPadding: 9
                    leftPadding: 12
                    rightPadding: 12
                    fill: Theme.warningBackground
                    stroke: Theme.warningBorder

                    contentItem: RowLayout {
                        spacing: 10

                        Text {
                            Accessible.name: text
                            Layout.fillWidth: true
                            text: DetailFormat.summaryOlderThanEdits
                            font: Theme.body
                            color: Theme.warning
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                        }
                        CopyButton {
                        }
                        RegenerateButton {
                        }
                    }
                }
                RowLayout {
                    objectName: "summaryRow"
                    visible: !root.warns
                    Layout.fillWidth: true
                    spacing: 10

                    Text {
                        objectName: "noSummary"
                        Accessible.name: text
                        visible: !root.hasSummary
                        text: DetailFormat.noSummary
                        font: Theme.body
                        color: Theme.secondaryText
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "summaryTooLarge"
                        Accessible.name: text
                        visible: root.oversized
                        Layout.fillWidth: true
                        text: "This summary is too large to show here."
                        font: Theme.body
                        color: Theme.secondaryText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    DesignButton {
                        objectName: "summaryOpen"
                        visible: root.oversized
                        text: "Open in Editor"
                        onClicked: Workspace.open(root.recording.oversizedSummary)
                    }
                    DesignButton {
                        objectName: "summaryReveal"
                        visible: root.oversized
                        text: "Show in File Manager"
                        onClicked: Workspace.reveal(root.recording.oversizedSummary)
                    }
                    Item {
                        visible: !root.oversized
                        Layout.fillWidth: true
                    }
                    CopyButton {
                    }
                    RegenerateButton {
                    }
                }
                DetailText {
                    objectName: "summaryNote"
                    visible: text !== ""
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    text: root.note
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignRight
                }
                Item {
                    Layout.preferredHeight: root.hasSummary ? 14 : 0
                }
            }
        }

        delegate: SelectableText {
            id: blockText
            required property string html
            required property int heading

            objectName: "summaryBlock"
            Accessible.role: heading > 0 ? Accessible.Heading : Accessible.Paragraph
            x: 24
            width: Math.min(list.width - 48, 720)
            font: Theme.reading
            // Markup made by our own renderer from the parsed blocks, every
            // character of the summary escaped.
            textFormat: TextEdit.RichText
            text: html
            // Only web links open, in the browser.
            onLinkActivated: link => Workspace.openLink(link)
            HoverHandler {
                cursorShape: blockText.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: {
                    root.menuText = blockText;
                    summaryMenu.popup();
                }
            }
        }
    }

    DesignMenu {
        id: summaryMenu
        objectName: "summaryMenu"

        DesignMenuItem {
            objectName: "summaryMenuCopy"
            text: "Copy"
            enabled: !!root.menuText && root.menuText.selectedText !== ""
            onTriggered: root.menuText.copy()
        }
    }

    ConfirmationDialog {
        objectName: "summaryConfirmation"
        request: root.confirming ? root.confirmation : null
        title: root.confirmation.title
        message: root.confirmation.message
        confirmTitle: root.hasSummary ? "Regenerate" : "Write summary"
        onConfirmed: root.detail.regenerateSummary()
        onDismissed: root.confirming = false
    }
}
