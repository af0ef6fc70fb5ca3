import QtQuick
import QtQuick.Controls
import Korvel

// The bottom bar of a full-screen creation page: the page's actions right of a round navigation
// button that fans out a pill of the main tabs. `dock` is its state; `content` the actions.
ControlExplanation {
    id: root
    property CreationDockView dock: null
    default property alias actionsContent: actions.data
    reason: dock !== null ? dock.blockedReason : ""
    forced: dock !== null && dock.blocked

    component DestinationSlot: Rectangle {
        id: slot
        property var modelData: ({})
        property CreationDockView dockState: null
        objectName: "creationSlot" + (slot.modelData.tab !== undefined ? slot.modelData.tab : "")
        width: slot.dockState !== null ? Math.max(0, (slot.dockState.pillWidth - 70 - 6) / 4) : 0
        height: 46
        radius: 23
        color: slot.modelData.selected ? "#efe7ff" : "transparent"
        border.color: slot.modelData.selected ? "#d9c8ff" : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: (slot.modelData.label ?? "")
        Accessible.selected: slot.modelData.selected === true
        ToolTip.text: (slot.modelData.label ?? "")
        ToolTip.visible: slotHover.hovered
        HoverHandler { id: slotHover }
        activeFocusOnTab: slot.modelData.enabled === true || activeFocus
        Keys.onReturnPressed: slot.dockState.tapDestination(slot.modelData.tab)
        Keys.onEnterPressed: slot.dockState.tapDestination(slot.modelData.tab)
        Keys.onSpacePressed: slot.dockState.tapDestination(slot.modelData.tab)
        TapHandler {
            enabled: slot.modelData.enabled === true
            onTapped: slot.dockState.tapDestination(slot.modelData.tab)
        }
        Column {
            anchors.centerIn: parent
            spacing: 1
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 20; height: 20; radius: 5
                color: !slot.modelData.enabled ? "#c7c7cc"
                    : slot.modelData.selected ? "#6d28d9" : "transparent"
                border.color: !slot.modelData.enabled ? "#c7c7cc"
                    : slot.modelData.selected ? "#6d28d9" : "#4b4360"
                border.width: 2
                Rectangle {
                    objectName: "creationBadge"
                    visible: slot.modelData.badge !== undefined && slot.modelData.badge.length > 0
                    x: parent.width - 6; y: -7
                    height: 16; radius: 8
                    width: Math.max(16, badgeText.implicitWidth + 8)
                    color: "#e5484d"
                    Text {
                        id: badgeText
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: slot.modelData.badge ?? ""
                        color: "white"
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 10
                        font.bold: true
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: (slot.modelData.label ?? "")
                color: slot.modelData.selected ? "#6d28d9" : "#4b4360"
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 10
            }
        }
    }


    Item {
        id: bar
        width: root.parent !== null ? root.parent.width : 0
        height: 52
        onWidthChanged: if (root.dock !== null) root.dock.availableWidth = width
        Component.onCompleted: {
            if (root.dock === null) return
            root.dock.availableWidth = width
            root.dock.start()
        }

        NumberAnimation {
            id: entrance
            target: bar; property: "entranceValue"; from: 0; to: 1; duration: 720
            onFinished: root.dock.setEntrance(1, true)
        }
        NumberAnimation {
            id: reveal
            target: bar; property: "revealValue"; from: 0; to: 1; duration: 220
        }
        property real entranceValue: 0
        property real revealValue: 0
        onEntranceValueChanged: if (entrance.running) root.dock.setEntrance(entranceValue, false)
        onRevealValueChanged: if (reveal.running) root.dock.setActionsReveal(revealValue)

        Connections {
            target: root.dock
            function onRunEntrance() { entrance.restart() }
            function onRunActionsReveal() { reveal.restart() }
            function onRunFanForward() { fan.from = 0; fan.to = 1; fan.duration = 280; fan.restart() }
            function onRunFanReverse() { fan.from = root.dock.fan; fan.to = 0; fan.duration = 200; fan.restart() }
        }
        NumberAnimation {
            id: fan
            target: root.dock; property: "fan"; easing.type: Easing.Linear
            onFinished: if (to === 0) root.dock.fanReversed()
        }

        Item {
            id: actions
            objectName: "creationActionsReveal"
            x: 64 + (root.dock !== null ? root.dock.actionsShift : 0)
            width: Math.max(0, parent.width - 64)
            height: Math.max(52, childrenRect.height)
            opacity: root.dock !== null ? root.dock.actionsOpacity : 1
            enabled: root.dock !== null && root.dock.actionsInteractive
            Accessible.ignored: !enabled
        }

        Rectangle {
            id: circle
            objectName: "creationNavigationCircle"
            x: root.dock !== null ? root.dock.circleLeft : 0
            width: 52
            height: 52
            radius: 26
            scale: root.dock !== null ? root.dock.circleScale : 1
            visible: root.dock === null || !root.dock.menuOpen
            border.color: "white"
            border.width: 2
            gradient: Gradient {
                GradientStop { position: 0; color: root.dock !== null && root.dock.blocked ? "#d6d6da" : "#8b5cf6" }
                GradientStop { position: 1; color: root.dock !== null && root.dock.blocked ? "#d6d6da" : "#5b21b6" }
            }
            Accessible.role: Accessible.Button
            Accessible.name: "Navigation"
            ToolTip.text: "Navigation"
            ToolTip.visible: circleHover.hovered && !root.explained
            HoverHandler { id: circleHover }
            function press() {
                const p = circle.mapToItem(null, 0, 0)
                root.dock.toggle(bar.Window.width, bar.Window.height, Qt.rect(p.x, p.y, 52, 52))
            }
            activeFocusOnTab: (root.dock !== null && root.dock.circleEnabled) || activeFocus
            Keys.onReturnPressed: circle.press()
            Keys.onEnterPressed: circle.press()
            Keys.onSpacePressed: circle.press()
            TapHandler {
                enabled: root.dock !== null && root.dock.circleEnabled
                onTapped: circle.press()
            }
            // An apps grid while enabled, a plus otherwise.
            Grid {
                anchors.centerIn: parent
                columns: 2
                spacing: 4
                opacity: root.dock !== null && root.dock.circleEnabled ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 160 } }
                Repeater {
                    model: 4
                    Rectangle { width: 7; height: 7; radius: 2; color: "white" }
                }
            }
            Item {
                anchors.centerIn: parent
                width: 20; height: 20
                opacity: root.dock !== null && root.dock.circleEnabled ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: 160 } }
                readonly property color ink: root.dock !== null && root.dock.blocked ? "#8e8e93" : "white"
                Rectangle { anchors.centerIn: parent; width: 18; height: 2.5; radius: 1; color: parent.ink }
                Rectangle { anchors.centerIn: parent; width: 2.5; height: 18; radius: 1; color: parent.ink }
            }
        }

        // The pill, in the window's top-level overlay.
        Popup {
            id: pill
            objectName: "creationPill"
            parent: Overlay.overlay
            x: 0
            y: 0
            width: parent !== null ? parent.width : 0
            height: parent !== null ? parent.height : 0
            padding: 0
            modal: false
            // The keys are the menu's while it is open: Tab walks its places, Esc closes it.
            focus: true
            closePolicy: Popup.NoAutoClose
            visible: root.dock !== null && root.dock.menuOpen
            onOpened: closeButton.forceActiveFocus(Qt.PopupFocusReason)
            background: Rectangle {
                color: "black"
                opacity: root.dock !== null ? root.dock.scrimOpacity : 0
            }
            Item {
                anchors.fill: parent
                Keys.onEscapePressed: root.dock.close()
                TapHandler { onTapped: root.dock.close() }
                Rectangle {
                    id: pillBody
                    x: root.dock !== null ? root.dock.pillLeft : 0
                    y: parent.height - (root.dock !== null ? root.dock.pillBottom : 0) - height
                    width: root.dock !== null ? root.dock.pillCurrentWidth : 62
                    height: 62
                    radius: 31
                    // No blur effect in this Qt: the translucent white alone.
                    color: Qt.rgba(1, 1, 1, 0.94)
                    border.color: "#e4e0ee"
                    border.width: 1
                    TapHandler {}  // taps on the pill do not reach the scrim

                    Rectangle {
                        id: closeButton
                        objectName: "creationPillClose"
                        x: 5; y: 5
                        width: 50; height: 50; radius: 25
                        gradient: Gradient {
                            GradientStop { position: 0; color: "#8b5cf6" }
                            GradientStop { position: 1; color: "#5b21b6" }
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: "Close navigation"
                        ToolTip.text: "Close navigation"
                        ToolTip.visible: closeHover.hovered
                        HoverHandler { id: closeHover }
                        activeFocusOnTab: true
                        Keys.onReturnPressed: root.dock.close()
                        Keys.onEnterPressed: root.dock.close()
                        Keys.onSpacePressed: root.dock.close()
                        TapHandler { onTapped: root.dock.close() }
                        Item {
                            anchors.centerIn: parent
                            width: 22; height: 22
                            rotation: (root.dock !== null ? root.dock.closeRotation : 0) * 180 / Math.PI
                            Rectangle { anchors.centerIn: parent; width: 20; height: 2.5; radius: 1; color: "white"; rotation: 45 }
                            Rectangle { anchors.centerIn: parent; width: 20; height: 2.5; radius: 1; color: "white"; rotation: -45 }
                        }
                    }

                    Row {
                        x: 60 + (root.dock !== null ? root.dock.slotsShift : 0)
                        y: 8
                        spacing: 2
                        visible: root.dock !== null && root.dock.slotsShown
                        opacity: root.dock !== null ? root.dock.slotsOpacity : 0
                        DestinationSlot {
                            modelData: root.dock !== null ? root.dock.destinations[0] : ({})
                            dockState: root.dock
                        }
                        DestinationSlot {
                            modelData: root.dock !== null ? root.dock.destinations[1] : ({})
                            dockState: root.dock
                        }
                        DestinationSlot {
                            modelData: root.dock !== null ? root.dock.destinations[2] : ({})
                            dockState: root.dock
                        }
                        DestinationSlot {
                            modelData: root.dock !== null ? root.dock.destinations[3] : ({})
                            dockState: root.dock
                        }
                    }
                }
            }
        }
    }
}
