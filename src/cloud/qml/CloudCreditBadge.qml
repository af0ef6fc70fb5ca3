import QtQuick
import QtQuick.Controls
import Korvel

// The header's credit pill: a star while the server answers, a crossed-out cloud otherwise, and
// the balance; a click or a long press opens the connection sheet.
Rectangle {
    id: root
    property var status: null
    signal openStatus()
    readonly property bool online: status !== null && status.online
    implicitWidth: row.width + 22
    implicitHeight: 34
    radius: 17
    color: KorvelTheme.pillBackground
    Accessible.role: Accessible.Button
    Accessible.name: status !== null ? status.badgeTooltip : ""

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        Item {
            width: 16
            height: 16
            anchors.verticalCenter: parent.verticalCenter
            Text { anchors.centerIn: parent; visible: root.online; text: "\u2605"; color: "#ffd166"; font.pixelSize: 15 }
            Text { anchors.centerIn: parent; visible: !root.online; text: "\u2601"; color: "#f4a259"; font.pixelSize: 15 }
            Rectangle { visible: !root.online; anchors.centerIn: parent; width: 19; height: 2; rotation: -45; color: "#f4a259" }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "creditBalance"
            anchors.verticalCenter: parent.verticalCenter
            text: root.status !== null ? root.status.balance : ""
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            font.weight: Font.Bold
            color: KorvelTheme.foreground
        }
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: status !== null ? status.badgeTooltip : ""
    TapHandler {
        onTapped: root.openStatus()
        onLongPressed: root.openStatus()
    }
}
