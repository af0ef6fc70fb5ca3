import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// "Photos for text & arrows": which finished photos go on. `sheet` holds the counts and texts and
// takes the answer. A light card at the bottom, as tall as its content, over a dimmed page that a
// tap does not close.
Item {
    id: root
    property var sheet: null
    // The size 14-point text has after the user's text scaling.
    property real scaledFourteenPoint: 14

    implicitWidth: 680
    implicitHeight: card.implicitHeight

    function answer(choice) { if (sheet !== null) sheet.answered(choice) }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0.16, 0.1, 0.33, 0.32)
        MouseArea { anchors.fill: parent; hoverEnabled: true }
    }

    Rectangle {
        id: card
        objectName: "approvedPhotoSheetCard"
        width: Math.min(680, root.width)
        height: Math.min(root.height, implicitHeight)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        implicitHeight: content.implicitHeight + 48
        color: KorvelTheme.schemeSurface
        radius: 24
        // The square lower corners under the rounded top.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 24
            color: parent.color
        }

        ColumnLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            anchors.topMargin: 12
            spacing: 14

            Rectangle {  // drag handle
                Layout.alignment: Qt.AlignHCenter
                width: 40; height: 5; radius: 2.5
                color: KorvelTheme.outline
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item {  // a photo-library mark: two stacked frames with a sun and a hill
                    objectName: "approvedPhotoSheetIcon"
                    width: 28; height: 24
                    Rectangle {
                        x: 6; y: 0; width: 22; height: 18; radius: 4
                        color: KorvelTheme.primaryContainer
                        border.color: KorvelTheme.primary
                        border.width: 1.5
                    }
                    Rectangle {
                        x: 0; y: 5; width: 22; height: 18; radius: 4
                        color: KorvelTheme.surfaceContainerLowest
                        border.color: KorvelTheme.primary
                        border.width: 2
                        Rectangle { x: 13; y: 4; width: 4; height: 4; radius: 2; color: KorvelTheme.tertiary }
                        Canvas {
                            anchors.fill: parent
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.reset()
                                ctx.fillStyle = KorvelTheme.primary
                                ctx.beginPath()
                                ctx.moveTo(3, height - 4)
                                ctx.lineTo(9, 8)
                                ctx.lineTo(14, height - 4)
                                ctx.closePath()
                                ctx.fill()
                            }
                        }
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: root.sheet !== null ? root.sheet.title : ""
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.ExtraBold
                }
                ToolButton {
                    objectName: "approvedPhotoSheetClose"
                    text: "\u2715"
                    ToolTip.visible: hovered
                    ToolTip.text: "Close"
                    onClicked: root.answer("cancelled")
                }
            }

            Rectangle {  // summary card
                Layout.fillWidth: true
                implicitHeight: summary.implicitHeight + 28
                radius: 16
                color: KorvelTheme.surfaceContainerLowest
                border.width: 1
                border.color: KorvelTheme.outlineVariant
                ColumnLayout {
                    id: summary
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: root.sheet !== null ? root.sheet.summary : ""
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: KorvelTheme.bodySize
                        font.weight: Font.DemiBold
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: root.sheet !== null ? root.sheet.detail : ""
                        color: KorvelTheme.onSurfaceVariant
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: KorvelTheme.captionSize
                        wrapMode: Text.WordWrap
                    }
                }
            }

            GridLayout {
                Layout.fillWidth: true
                columns: root.sheet !== null && root.sheet.sideBySide(card.width - 48, root.scaledFourteenPoint) ? 2 : 1
                columnSpacing: 10
                rowSpacing: 10
                Button {
                    Layout.fillWidth: true
                    text: "Keep reviewing"
                    onClicked: root.answer("cancelled")
                }
                Button {
                    objectName: "useApproved"
                    Layout.fillWidth: true
                    text: "Use approved photos"
                    enabled: root.sheet !== null && root.sheet.approvedEnabled
                    ToolTip.visible: !enabled && hovered
                    ToolTip.text: root.sheet !== null ? root.sheet.approvedExplanation : ""
                    onClicked: root.answer("approved")
                }
            }

            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: text !== ""
                text: root.sheet !== null ? root.sheet.approvedHint : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: KorvelTheme.captionSize
                wrapMode: Text.WordWrap
            }

            Button {
                objectName: "useAll"
                Layout.fillWidth: true
                text: "Use all photos"
                highlighted: true
                enabled: root.sheet !== null && root.sheet.allEnabled
                ToolTip.visible: !enabled && hovered
                ToolTip.text: root.sheet !== null ? root.sheet.allExplanation : ""
                onClicked: root.answer("allFinished")
            }

            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                visible: text !== ""
                text: root.sheet !== null ? root.sheet.allHint : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: KorvelTheme.captionSize
                wrapMode: Text.WordWrap
            }
        }
    }
}
