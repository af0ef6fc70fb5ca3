import QtQuick
import Korvel

// The root view until the home arrives: the application's name and the signed-in account's.
Rectangle {
    id: root
    property var gate: null
    color: KorvelTheme.background
    Column {
        anchors.centerIn: parent
        spacing: 8
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Korvel"
            color: KorvelTheme.foreground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: KorvelTheme.titleSize
            font.weight: Font.Bold
        }
        Text {
            objectName: "accountName"
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.gate !== null ? root.gate.accountName : ""
            color: KorvelTheme.mutedForeground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: KorvelTheme.bodySize
        }
    }
}
