import QtQuick
import QtQuick.Controls
import Korvel

// One tab of the bars: icon only in the floating bar, icon and label in the rail; the Inbox item
// carries the unread badge. While blocked it is dimmed, takes no tap and explains itself.
Item {
    id: root
    property int index: 0
    property int tab: 0
    property string unreadText: ""
    property string icon: ""
    property string label: ""
    property bool blocked: false
    property bool rail: false
    property bool reducedMotion: false
    readonly property bool selected: index === tab
    signal selected_(int index)

    objectName: "korvel-tab-" + label
    implicitWidth: rail ? 212 : 48
    implicitHeight: rail ? 46 : 44
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checked: selected
    activeFocusOnTab: true
    Keys.onReturnPressed: if (!root.blocked) root.selected_(root.index)
    Keys.onEnterPressed: if (!root.blocked) root.selected_(root.index)
    Keys.onSpacePressed: if (!root.blocked) root.selected_(root.index)

    Rectangle {
        anchors.fill: parent
        radius: root.rail ? 16 : height / 2
        color: root.selected ? "#F3EFFF" : "transparent"
        border.width: root.selected && !root.rail ? 1 : 0
        border.color: "#E9DEFF"
        Behavior on color { ColorAnimation { duration: root.reducedMotion ? 0 : 220; easing.type: Easing.OutCubic } }
    }
    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: root.rail ? 14 : (root.width - iconBox.width) / 2
        spacing: 12
        Item {
            id: iconBox
            width: root.rail ? 22 : 24
            height: width
            anchors.verticalCenter: parent.verticalCenter
            KorvelNavIcon {
                anchors.fill: parent
                name: root.icon
                filled: root.selected
                ink: root.selected ? "#6A45E8" : "#2B2733"
                opacity: root.blocked ? 0.38 : 1
            }
            Rectangle {
                objectName: "unreadBadge"
                visible: root.index === 3 && root.unreadText.length > 0
                x: parent.width - 8
                y: -6
                height: 17
                width: Math.max(17, badgeText.implicitWidth + 8)
                radius: 8.5
                color: "#6A45E8"
                Text {
                    id: badgeText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: root.unreadText
                    color: "white"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            visible: root.rail
            anchors.verticalCenter: parent.verticalCenter
            width: root.width - 62
            text: root.label
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            color: root.blocked ? "#9A95A0" : root.selected ? "#2A126D" : "#2B2733"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            font.weight: root.selected ? Font.Bold : Font.Medium
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: true
        onClicked: if (!root.blocked) root.selected_(root.index)
    }
    ToolTip.visible: area.containsMouse && !root.rail
    ToolTip.text: root.blocked ? "Finish the current action before switching screens." : root.label
}
