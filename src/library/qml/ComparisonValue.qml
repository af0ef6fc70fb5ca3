import QtQuick
import Korvel

// One side of a differing field: its version's caption over the value as selectable text.
Rectangle {
    id: root
    property string heading: ""
    property string value: ""

    implicitWidth: 300
    height: column.implicitHeight + 20
    radius: 10
    color: KorvelTheme.background

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 10
        spacing: 4

        Text {
            textFormat: Text.PlainText
            width: column.width
            text: root.heading
            color: KorvelTheme.mutedForeground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 11
        }
        TextEdit {
            textFormat: TextEdit.PlainText
            width: column.width
            text: root.value
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: KorvelTheme.foreground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
        }
    }
}
