import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// "Photos for text & arrows": which finished photos go on. `sheet` holds the counts and texts and
// takes the answer.
Rectangle {
    id: root
    property var sheet: null
    // The size 14-point text has after the user's text scaling.
    property real scaledFourteenPoint: 14

    implicitWidth: 680
    implicitHeight: content.implicitHeight + 40
    color: KorvelTheme.surface
    radius: 18

    function answer(choice) { if (sheet !== null) sheet.answered(choice) }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        Rectangle {  // drag handle
            Layout.alignment: Qt.AlignHCenter
            width: 40; height: 5; radius: 2.5
            color: KorvelTheme.mutedForeground
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Rectangle {  // a photo-library mark
                width: 22; height: 18; radius: 4
                color: "transparent"
                border.color: KorvelTheme.foreground
                border.width: 2
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.sheet !== null ? root.sheet.title : ""
                color: KorvelTheme.foreground
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            ToolButton {
                text: "\u2715"
                ToolTip.visible: hovered
                ToolTip.text: "Close"
                onClicked: root.answer("cancelled")
            }
        }

        Rectangle {  // summary card
            Layout.fillWidth: true
            implicitHeight: summary.implicitHeight + 28
            radius: 12
            color: KorvelTheme.card
            ColumnLayout {
                id: summary
                anchors.fill: parent
                anchors.margins: 14
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: root.sheet !== null ? root.sheet.summary : ""
                    color: KorvelTheme.foreground
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: KorvelTheme.bodySize
                    font.weight: Font.DemiBold
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: root.sheet !== null ? root.sheet.detail : ""
                    color: KorvelTheme.mutedForeground
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: KorvelTheme.captionSize
                    wrapMode: Text.WordWrap
                }
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: root.sheet !== null && root.sheet.sideBySide(root.width, root.scaledFourteenPoint) ? 2 : 1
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
            color: KorvelTheme.mutedForeground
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
            color: KorvelTheme.mutedForeground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: KorvelTheme.captionSize
            wrapMode: Text.WordWrap
        }
    }
}
