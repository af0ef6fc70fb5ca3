pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The photo editor's bar: Home, Previous, Expand, Next and Tools; a missing action or a busy
// editor dims its item and explains why.
Rectangle {
    id: root
    property var host: null
    readonly property var nav: host !== null ? host.controller : null
    readonly property bool blocked: nav !== null && nav.blocked

    objectName: "korvel-editor-navigation"
    width: Math.min(parent !== null ? parent.width - 32 : 440, 440)
    height: 62
    radius: 31
    color: Qt.rgba(1, 1, 1, 0.92)
    border.width: 1
    border.color: "#E8E2DA"

    Row {
        anchors.fill: parent
        anchors.margins: 6
        // The items stay while the editor's actions change: a model made of them made all five
        // again at each change of the navigation (every editor shown published its actions).
        Repeater {
            model: [["Home", "home", "This action is unavailable."],
                    ["Previous", "chevron_left", "This is the first finished photo."],
                    ["Expand", "fullscreen", "This action is unavailable."],
                    ["Next", "chevron_right", "This is the last finished photo."],
                    ["Tools", "tune", "This action is unavailable."]]
            delegate: Item {
                id: item
                required property var modelData
                readonly property bool offered: {
                    const nav = root.nav
                    switch (item.modelData[0]) {
                    case "Home": return true
                    case "Previous": return nav !== null && nav.editorHasPrevious
                    case "Expand": return nav !== null && nav.editorHasExpand
                    case "Next": return nav !== null && nav.editorHasNext
                    default: return nav !== null && nav.editorHasTools
                    }
                }
                readonly property bool enabledItem: !root.blocked && item.offered
                objectName: "editor-nav-" + item.modelData[0]
                width: (root.width - 12) / 5
                height: root.height - 12
                Accessible.role: Accessible.Button
                Accessible.name: item.modelData[0]
                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    opacity: item.enabledItem ? 1 : 0.38
                    KorvelNavIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 22; height: 22
                        name: item.modelData[1]
                        ink: item.modelData[0] === "Expand" && item.enabledItem ? "#6A45E8" : "#3A3541"
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: item.modelData[0]
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: "#3A3541"
                    }
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (item.enabledItem && root.nav !== null) root.nav.editorAction(item.modelData[0])
                }
                ToolTip.visible: area.containsMouse
                ToolTip.text: item.enabledItem ? item.modelData[0]
                    : root.blocked ? "Wait for the current action to finish." : item.modelData[2]
            }
        }
    }
}
