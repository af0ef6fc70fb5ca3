import QtQuick
import QtQuick.Controls
import Korvel

// The editor shortcuts dialog over its model: the title, the three lines and "Done"; a tap
// outside closes it too.
Item {
    id: root
    property var dialog: null
    objectName: "editorShortcuts"
    Rectangle { anchors.fill: parent; color: Qt.rgba(0.1, 0.07, 0.16, 0.32) }
    MouseArea {
        anchors.fill: parent
        onClicked: if (root.dialog !== null) root.dialog.done()
    }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 380)
        height: column.implicitHeight + 40
        radius: 24
        color: "#FFFBF8"
        // Taps on the dialog itself stay in it.
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            x: 24; y: 20
            width: parent.width - 48
            spacing: 12
            Text {
                textFormat: Text.PlainText
                objectName: "shortcutsTitle"
                text: root.dialog !== null ? root.dialog.title : ""
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 19
                font.weight: Font.ExtraBold
                color: "#1C1B1F"
            }
            Repeater {
                model: root.dialog !== null ? root.dialog.lines : []
                delegate: Text {
                    textFormat: Text.PlainText
                    required property string modelData
                    text: modelData
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    color: "#3A3541"
                }
            }
            Button {
                objectName: "shortcutsDone"
                anchors.right: parent.right
                text: "Done"
                onClicked: if (root.dialog !== null) root.dialog.done()
            }
        }
    }
}
