import QtQuick
import QtQuick.Controls
import Korvel

// The light dialog of the creation pages over a dimmed page: a title, content and a row of
// actions at the right, the last one emphasised.
Item {
    id: root
    property string title: ""
    property real contentWidth: 420
    default property alias content: holder.data
    property alias actions: actionRow.data

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    Rectangle {
        id: card
        objectName: "creationDialog"
        anchors.centerIn: parent
        width: Math.min(root.contentWidth + 48, root.width - 32)
        height: column.implicitHeight + 48
        radius: 24
        color: "white"
        Column {
            id: column
            x: 24; y: 24
            width: card.width - 48
            spacing: 16
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: root.title
                wrapMode: Text.WordWrap
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 22
                font.weight: Font.Bold
                color: KorvelTheme.onSurface
            }
            Item {
                id: holder
                width: parent.width
                height: childrenRect.height
            }
            Row {
                id: actionRow
                anchors.right: parent.right
                spacing: 8
            }
        }
    }
}
