pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The floating bar of narrow windows: a translucent pill with Home and Slideshows left of the
// round create button and Inbox and Profile right of it. `progress` 0 is collapsed into the
// create button, 1 fully open.
Item {
    id: root
    property var host: null
    readonly property var nav: host !== null ? host.controller : null
    readonly property bool blocked: nav !== null && nav.blocked
    readonly property int tab: nav !== null ? nav.tab : 0
    property real progress: 1
    property bool reducedMotion: false
    readonly property real p: Math.max(0, Math.min(1, progress))
    readonly property real reveal: Math.max(0, Math.min(1, (p - 0.35) / 0.65))
    readonly property real eased: p < 0.5 ? 4 * p * p * p : 1 - Math.pow(-2 * p + 2, 3) / 2

    objectName: "korvel-bottom-navigation"
    height: 62
    opacity: Math.max(0, Math.min(1, p / 0.28))

    Rectangle {
        id: pill
        anchors.horizontalCenter: parent.horizontalCenter
        width: 54 + (Math.min(root.width - 32, 420) - 54) * root.eased
        height: 62
        radius: 31
        // The software renderer has no background blur: a denser white stands in for it.
        color: Qt.rgba(1, 1, 1, 0.92)
        border.width: 1
        border.color: Qt.rgba(0.91, 0.89, 0.86, 0.9)
        Rectangle { z: -1; anchors.fill: parent; anchors.topMargin: 6; anchors.bottomMargin: -4; radius: 31; color: Qt.rgba(0.16, 0.1, 0.33, 0.07) }

        Row {
            visible: root.reveal > 0.02
            anchors.verticalCenter: parent.verticalCenter
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: Math.max(4, (pill.width - 4 * 48 - 46 - 24) / 4)
            Repeater {
                model: [[0, "home", 1.0], [1, "carousel", 0.5], [-1, "", 0], [3, "inbox", -0.5], [4, "person", -1.0]]
                delegate: Item {
                    id: slot
                    required property var modelData
                    width: modelData[0] === -1 ? 46 : 48
                    height: 46
                    KorvelNavItem {
                        visible: slot.modelData[0] !== -1
                        anchors.centerIn: parent
                        index: slot.modelData[0]
                        icon: slot.modelData[1]
                        label: root.host !== null && slot.modelData[0] >= 0 ? root.host.label(slot.modelData[0]) : ""
                        tab: root.tab
                        unreadText: root.host !== null ? root.host.unreadText : ""
                        blocked: root.blocked
                        reducedMotion: root.reducedMotion
                        opacity: root.reveal
                        transform: Translate { x: slot.modelData[2] * 16 * (1 - root.reveal) }
                        onSelected_: (i) => { if (root.nav !== null) root.nav.selectTab(i, "") }
                    }
                }
            }
        }
        Rectangle {
            objectName: "korvel-create-bottom"
            anchors.centerIn: parent
            width: 46
            height: 46
            radius: 23
            gradient: Gradient {
                GradientStop { position: 0; color: root.blocked ? "#EEEAF3" : "#8A6CF5" }
                GradientStop { position: 1; color: root.blocked ? "#EEEAF3" : "#5B36D6" }
            }
            Accessible.role: Accessible.Button
            Accessible.name: root.host !== null ? root.host.createLabel : "Create slideshow"
            Accessible.checked: root.tab === 2
            activeFocusOnTab: true
            Keys.onReturnPressed: if (!root.blocked && root.nav !== null) root.nav.selectTab(2, "")
            Keys.onEnterPressed: if (!root.blocked && root.nav !== null) root.nav.selectTab(2, "")
            Keys.onSpacePressed: if (!root.blocked && root.nav !== null) root.nav.selectTab(2, "")
            KorvelNavIcon {
                anchors.centerIn: parent
                width: 26; height: 26
                name: root.nav !== null && root.nav.creating ? "film" : "plus"
                ink: root.blocked ? "#9A95A0" : "white"
            }
            MouseArea {
                id: createArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: if (!root.blocked && root.nav !== null) root.nav.selectTab(2, "")
            }
            ToolTip.visible: createArea.containsMouse
            ToolTip.text: root.host !== null ? root.host.createLabel : "Create slideshow"
        }
    }
}
