import QtQuick
import Korvel

// The account's credit balance in the top bar, in the connection badge's place while an account
// session exists.
Rectangle {
    id: root
    property string credits: ""
    objectName: "creditBadge"
    implicitWidth: row.implicitWidth + 24
    implicitHeight: 36
    width: implicitWidth
    height: implicitHeight
    radius: 18
    color: "#F3EFFF"
    border.width: 1
    border.color: "#E9DEFF"
    Accessible.role: Accessible.StaticText
    Accessible.name: root.credits + " credits"
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        KorvelGlyph { width: 14; height: 14; anchors.verticalCenter: parent.verticalCenter; name: "bolt"; ink: "#6A45E8" }
        Text {
            textFormat: Text.PlainText
            objectName: "creditBadgeText"
            anchors.verticalCenter: parent.verticalCenter
            text: root.credits
            color: "#2A126D"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Bold
        }
    }
}
