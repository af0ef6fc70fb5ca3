import QtQuick
import Korvel

// The frame of the Profile tab's dialogs: a dimmed backdrop (a tap on it runs `outside`) and a
// centred card of `cardWidth` with a title; the dialog's content goes into the card's column.
Rectangle {
    id: root
    property string title: ""
    property string titleIcon: ""
    property real cardWidth: 360
    default property alias content: body.data
    signal outside()

    color: Qt.rgba(0, 0, 0, 0.45)
    MouseArea { anchors.fill: parent; onClicked: root.outside() }

    Rectangle {
        objectName: "profile-dialog-card"
        anchors.centerIn: parent
        width: Math.min(root.cardWidth + 48, root.width - 32)
        height: Math.min(column.implicitHeight + 48, root.height - 48)
        radius: 24
        color: "white"
        clip: true
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: (root.titleIcon !== "" ? root.titleIcon + "  " : "") + root.title
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 22
                font.weight: Font.Bold
            }
            Column {
                id: body
                width: parent.width
                spacing: 14
            }
        }
    }
}
