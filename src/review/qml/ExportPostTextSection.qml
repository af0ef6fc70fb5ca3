import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// The post text section at the top of the export choice: its title, why to look at it, and the
// "Edit title & description" button that opens the post copy sheet.
Rectangle {
    id: root
    property var model: null

    implicitWidth: 480
    implicitHeight: body.implicitHeight + 32
    radius: 16
    color: KorvelTheme.surfaceContainerLow

    ColumnLayout {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 8

        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.model ? root.model.title : ""
            font.family: KorvelTheme.fontFamily
            font.pixelSize: KorvelTheme.bodySize + 1
            font.weight: Font.DemiBold
            color: KorvelTheme.onSurface
            wrapMode: Text.Wrap
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: root.model ? root.model.text : ""
            font.family: KorvelTheme.fontFamily
            font.pixelSize: KorvelTheme.captionSize + 1
            color: KorvelTheme.mutedForeground
            wrapMode: Text.Wrap
        }
        Button {
            id: editButton
            objectName: root.model ? root.model.editAction.key : ""
            Layout.alignment: Qt.AlignLeft
            Layout.minimumHeight: root.model ? root.model.editAction.minimumHeight : 48
            flat: true
            text: "\u270E  " + (root.model ? root.model.editAction.label : "")
            font.family: KorvelTheme.fontFamily
            onClicked: if (root.model) root.model.editAction.press()
            background: Rectangle {
                radius: 24
                color: "transparent"
                border.width: 1
                border.color: KorvelTheme.primary
            }
            contentItem: Text {
                textFormat: Text.PlainText
                text: editButton.text
                font: editButton.font
                color: KorvelTheme.primary
                verticalAlignment: Text.AlignVCenter
                leftPadding: 12
                rightPadding: 12
            }
        }
    }
}
