import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora

// The Summary tab: the open recording's summary as styled text, a warning
// when it is older than the user's changes to the transcript, Copy (the
// Markdown, to the clipboard) and the button that asks for a new summary
// after a confirmation naming the provider the transcript goes to.
Flickable {
    id: root

    // The loaded detail ({summary, hasSummary, summaryMarkdown, transcriptChangedSinceSummary, ...}).
    property var detail
    property var model
    property bool confirming: false

    readonly property bool hasSummary: !!detail && detail.hasSummary
    readonly property bool warns: hasSummary && detail.transcriptChangedSinceSummary
    // Names the running job so that the note follows it.
    readonly property string note: {
        if (!model)
            return "";
        return model.summaryUnavailableReason !== "" ? model.summaryUnavailableReason : (model.running, model.progress, model.busyExplanation("regenerate"));
    }
    readonly property var confirmation: DetailFormat.regenerateConfirmation(model ? model.summaryProvider : "", hasSummary)

    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 14 + 24
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AlwaysOn
    }

    component CopyButton: DesignButton {
        objectName: "summaryCopy"
        visible: !!root.detail && root.detail.summaryMarkdown !== null && root.detail.summaryMarkdown !== undefined
        text: "Copy"
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: "Copy the whole summary as Markdown"
        onClicked: Workspace.copy(root.detail.summaryMarkdown)
    }

    component RegenerateButton: DesignButton {
        objectName: "summaryRegenerate"
        text: root.hasSummary ? "Regenerate summary…" : "Write summary…"
        enabled: !!root.model && root.model.canAskForSummary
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

    ColumnLayout {
        id: column
        x: 24
        y: 14
        width: root.width - 48
        spacing: 0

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
                visible: !root.hasSummary
                text: DetailFormat.noSummary
                font: Theme.body
                color: Theme.secondaryText
                textFormat: Text.PlainText
            }
            Item {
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
        SelectableText {
            id: summaryText
            objectName: "summaryText"
            visible: root.hasSummary
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            Layout.topMargin: 14
            font: Theme.reading
            // Markup made by our own renderer from the parsed blocks, every
            // character of the summary escaped.
            textFormat: TextEdit.RichText
            text: root.hasSummary ? SummaryText.html(root.detail.summary, {
                    "body": Theme.reading.pixelSize,
                    "heading1": Theme.summaryHeading1.pixelSize,
                    "heading2": Theme.summaryHeading2.pixelSize,
                    "heading3": Theme.reading.pixelSize,
                    "headingGap": Theme.caption.pixelSize,
                    "blockGap": 5,
                    "marker": Theme.secondaryText,
                    "link": Theme.accent
                }) : ""
            // Only web links open, in the browser.
            onLinkActivated: link => Workspace.openLink(link)
            HoverHandler {
                cursorShape: summaryText.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: summaryMenu.popup()
            }
            DesignMenu {
                id: summaryMenu
                objectName: "summaryMenu"

                DesignMenuItem {
                    objectName: "summaryMenuCopy"
                    text: "Copy"
                    enabled: summaryText.selectedText !== ""
                    onTriggered: summaryText.copy()
                }
            }
        }
    }

    ConfirmationDialog {
        objectName: "summaryConfirmation"
        request: root.confirming ? root.confirmation : null
        title: root.confirmation.title
        message: root.confirmation.message
        confirmTitle: root.hasSummary ? "Regenerate" : "Write summary"
        onConfirmed: root.model.regenerateSummary()
        onDismissed: root.confirming = false
    }
}
