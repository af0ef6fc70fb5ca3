pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The side rail of wide windows: the lockup, the create button, the four tabs, the batch and
// export entries and the version line.
Rectangle {
    id: root
    property var host: null
    readonly property var nav: host !== null ? host.controller : null
    readonly property bool blocked: nav !== null && nav.blocked
    readonly property int tab: nav !== null ? nav.tab : 0
    property bool reducedMotion: false

    objectName: "korvel-side-navigation"
    width: 244
    color: "white"
    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: "#EDE7E1" }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 40)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            x: 16
            y: 24
            width: root.width - 32
            spacing: 6
            KorvelBrandImage {
                name: "lockup"
                width: 182
                height: 44
                Accessible.role: Accessible.Graphic
                Accessible.name: "Korvel"
            }
            Item { width: 1; height: 14 }
            Rectangle {
                objectName: "korvel-create-side"
                width: parent.width
                height: 50
                radius: 16
                color: root.blocked ? "#EEEAF3" : "#6A45E8"
                Accessible.role: Accessible.Button
                Accessible.name: createText.text
                activeFocusOnTab: true
                Keys.onReturnPressed: if (!root.blocked && root.nav !== null) root.nav.selectTab(2, "")
                Keys.onEnterPressed: if (!root.blocked && root.nav !== null) root.nav.selectTab(2, "")
                Keys.onSpacePressed: if (!root.blocked && root.nav !== null) root.nav.selectTab(2, "")
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    KorvelNavIcon {
                        width: 20; height: 20
                        anchors.verticalCenter: parent.verticalCenter
                        name: root.nav !== null && root.nav.creating ? "film" : "plus"
                        ink: root.blocked ? "#9A95A0" : "white"
                    }
                    Text {
                        id: createText
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.host !== null ? root.host.createLabel : "Create slideshow"
                        color: root.blocked ? "#9A95A0" : "white"
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.Bold
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: if (!root.blocked && root.nav !== null) root.nav.selectTab(2, "") }
            }
            Item { width: 1; height: 20 }
            Repeater {
                model: [[0, "home"], [1, "carousel"], [3, "inbox"], [4, "person"]]
                delegate: KorvelNavItem {
                    id: railItem
                    required property var modelData
                    width: column.width
                    rail: true
                    index: railItem.modelData[0]
                    icon: railItem.modelData[1]
                    label: root.host !== null ? root.host.label(railItem.modelData[0]) : ""
                    tab: root.tab
                    unreadText: root.host !== null ? root.host.unreadText : ""
                    blocked: root.blocked
                    reducedMotion: root.reducedMotion
                    onSelected_: (i) => { if (root.nav !== null) root.nav.selectTab(i, "") }
                }
            }
        }
        Column {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            x: 16
            width: root.width - 32
            spacing: 4
            Rectangle { width: parent.width; height: 1; color: "#EDE7E1" }
            Repeater {
                model: [["Batch Korvel", "queue", "Batch"], ["Exports", "download_done", "Exports"]]
                delegate: Item {
                    id: entry
                    required property var modelData
                    objectName: "korvel-side-" + modelData[2]
                    width: column.width
                    height: 40
                    activeFocusOnTab: true
                    Keys.onReturnPressed: if (!root.blocked && root.nav !== null) root.nav.selectTab(0, entry.modelData[2])
                    Keys.onEnterPressed: if (!root.blocked && root.nav !== null) root.nav.selectTab(0, entry.modelData[2])
                    Keys.onSpacePressed: if (!root.blocked && root.nav !== null) root.nav.selectTab(0, entry.modelData[2])
                    Row {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        spacing: 10
                        KorvelNavIcon { width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter; name: entry.modelData[1]; ink: root.blocked ? "#9A95A0" : "#4A4455" }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.modelData[0]
                            color: root.blocked ? "#9A95A0" : "#4A4455"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: if (!root.blocked && root.nav !== null) root.nav.selectTab(0, entry.modelData[2]) }
                }
            }
            Item { width: 1; height: 12 }
            Text {
                textFormat: Text.PlainText
                objectName: "versionLine"
                x: 12
                text: root.host !== null ? root.host.versionLine : ""
                color: "#9A95A0"
                font.family: KorvelTheme.fontFamily
                font.pointSize: 8
            }
        }
    }
    ToolTip.visible: root.blocked && railHover.containsMouse
    ToolTip.text: "Finish the current action or close the dialog before switching screens."
    MouseArea { id: railHover; anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.NoButton }
}
