import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// The post copy sheet: header, the scrolling content in an outlined card, and the four actions.
// Below 420 high, or with enlarged text, header, body and actions scroll together. A drag down or Escape asks the sheet before it goes;
// a refused one springs back.
Item {
    id: root
    property var model: null
    // The text scaler's factor for this sheet (1: the standard size).
    property real textScale: 1
    readonly property bool compact: root.model !== null ? root.model.compact(sheet.height, 14 * root.textScale)
                                                        : sheet.height < 420

    focus: true
    Keys.onEscapePressed: if (root.model) root.model.dragDismiss()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)
        MouseArea { anchors.fill: parent; hoverEnabled: true }
    }

    Rectangle {
        id: sheet
        objectName: "caption-bottom-sheet"
        width: Math.min(680, root.width)
        height: Math.min(root.height, root.height * 0.9)
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.height - height + drag.offset
        radius: 24
        color: "#F7F4F0"
        clip: true

        // The square lower corners under the rounded top.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 24
            color: parent.color
        }

        KorvelSheetHeader {
            id: header
            parent: root.compact ? scroll.contentItem : sheet
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            title: "Title & description"
            closable: true
            onCloseRequested: if (root.model && !root.model.busy) root.model.pressClose()

            DragHandler {
                id: drag
                property real offset: 0
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                onTranslationChanged: offset = Math.max(0, translation.y)
                onActiveChanged: {
                    if (active) return
                    if (offset > 96 && root.model) root.model.dragDismiss()
                    offset = 0
                }
            }
        }

        Flickable {
            id: scroll
            objectName: "caption-sheet-scroll"
            anchors.left: parent.left
            anchors.right: parent.right
            // Never anchored to the header or the actions, which move into this view when compact.
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.margins: 12
            anchors.topMargin: (root.compact ? 0 : header.height) + 12
            anchors.bottomMargin: (root.compact ? 0 : actions.height + 16) + 12
            contentHeight: card.y + card.height + (root.compact ? actions.height + 16 : 0)
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Rectangle {
                id: card
                y: root.compact ? header.height : 0
                width: Math.min(650 + 32, scroll.width)
                anchors.horizontalCenter: parent.horizontalCenter
                height: content.implicitHeight + 32
                radius: 16
                color: "white"
                border.color: KorvelTheme.outlineVariant

                CaptionSheetContent {
                    id: content
                    x: 16
                    y: 16
                    width: parent.width - 32
                    model: root.model
                }
            }
        }

        Flow {
            id: actions
            readonly property real buttonWidth: width >= 280 ? (width - 8) / 2 : width
            parent: root.compact ? scroll.contentItem : sheet
            x: 16
            y: root.compact ? card.y + card.height + 16 : sheet.height - height - 16
            width: (root.compact ? scroll.width : sheet.width) - 32
            spacing: 8

            ControlExplanation {
                reason: "Enter a title to copy."
                Button {
                    objectName: "captionCopyTitle"
                    width: actions.buttonWidth
                    height: 48
                    text: "Copy title"
                    font.family: KorvelTheme.fontFamily
                    enabled: root.model !== null && root.model.copyTitleEnabled
                    onClicked: root.model.pressCopyTitle()
                }
            }
            ControlExplanation {
                reason: "Enter a description to copy."
                Button {
                    objectName: "captionCopyDescription"
                    width: actions.buttonWidth
                    height: 48
                    text: "Copy description"
                    font.family: KorvelTheme.fontFamily
                    enabled: root.model !== null && root.model.copyDescriptionEnabled
                    onClicked: root.model.pressCopyDescription()
                }
            }
            ControlExplanation {
                reason: root.model ? root.model.saveReason : ""
                Button {
                    objectName: "captionSave"
                    width: actions.buttonWidth
                    height: 48
                    text: "Save copy"
                    highlighted: true
                    font.family: KorvelTheme.fontFamily
                    enabled: root.model !== null && root.model.saveEnabled
                    onClicked: root.model.pressSave()
                }
            }
            ControlExplanation {
                reason: root.model ? root.model.controlReason : ""
                Button {
                    objectName: "captionClose"
                    width: actions.buttonWidth
                    height: 48
                    text: "Close"
                    font.family: KorvelTheme.fontFamily
                    enabled: root.model !== null && !root.model.busy
                    onClicked: root.model.pressClose()
                }
            }
        }
    }

    // The long work's floating notice: a new line is a new notice, each gone after 8 s.
    Repeater {
        model: root.model !== null && root.model.noticeLabel.length > 0 ? [root.model.noticeLabel] : []
        delegate: FloatingKorvelNotice {
            id: notice
            required property string modelData
            duration: 8000
            LoadingFeedback {
                objectName: "captionNotice"
                width: parent !== null ? parent.width : 300
                label: notice.modelData
            }
        }
    }

    // "Keep your changes?"
    Rectangle {
        id: confirmation
        objectName: "captionConfirmation"
        anchors.fill: parent
        visible: root.model !== null && root.model.confirming
        color: Qt.rgba(0, 0, 0, 0.4)
        MouseArea { anchors.fill: parent; hoverEnabled: true }

        Rectangle {
            anchors.centerIn: parent
            width: Math.min(400, parent.width - 32)
            height: Math.min(confirmBody.implicitHeight + 48, parent.height - 32)
            radius: 24
            color: KorvelTheme.surfaceContainerLowest
            clip: true

            Flickable {
                anchors.fill: parent
                anchors.margins: 24
                contentHeight: confirmBody.implicitHeight
                boundsBehavior: Flickable.StopAtBounds

                ColumnLayout {
                    id: confirmBody
                    width: parent.width
                    spacing: 12
                    Text {
                        Layout.fillWidth: true
                        text: "Keep your changes?"
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 20
                        font.weight: Font.Bold
                        color: KorvelTheme.onSurface
                        wrapMode: Text.Wrap
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "Save your edited copy or hashtags before closing."
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: KorvelTheme.bodySize
                        color: KorvelTheme.onSurfaceVariant
                        wrapMode: Text.Wrap
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        layoutDirection: Qt.RightToLeft
                        Button {
                            objectName: "captionConfirmSave"
                            text: "Save & close"
                            highlighted: true
                            font.family: KorvelTheme.fontFamily
                            onClicked: root.model.answerConfirmation("save")
                        }
                        Button {
                            objectName: "captionConfirmDiscard"
                            text: "Discard changes"
                            flat: true
                            font.family: KorvelTheme.fontFamily
                            onClicked: root.model.answerConfirmation("discard")
                        }
                        Button {
                            objectName: "captionConfirmKeep"
                            text: "Keep editing"
                            flat: true
                            font.family: KorvelTheme.fontFamily
                            onClicked: root.model.answerConfirmation("")
                        }
                    }
                }
            }
        }
    }
}
