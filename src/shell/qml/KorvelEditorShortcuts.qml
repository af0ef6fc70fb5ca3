import QtQuick
import QtQuick.Controls
import Korvel

// The editor shortcuts dialog: three lines and "Done".
Item {
    id: root
    signal done()
    objectName: "editorShortcuts"
    Rectangle { anchors.fill: parent; color: Qt.rgba(0.1, 0.07, 0.16, 0.32) }
    MouseArea { anchors.fill: parent }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 380)
        height: column.implicitHeight + 40
        radius: 24
        color: "#FFFBF8"
        Column {
            id: column
            x: 24; y: 20
            width: parent.width - 48
            spacing: 12
            Text { text: "Keyboard shortcuts"; font.family: KorvelTheme.fontFamily; font.pixelSize: 19; font.weight: Font.ExtraBold; color: "#1C1B1F" }
            Repeater {
                model: ["← / →   Previous / next photo", "⌘ / Ctrl + Z   Undo", "⌘ / Ctrl + Shift + Z   Redo"]
                delegate: Text {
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
                onClicked: root.done()
            }
        }
    }
}
