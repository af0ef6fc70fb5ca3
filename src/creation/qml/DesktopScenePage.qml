pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The scene stage: the heading, the grid of scene cards, the custom environment card and its
// field, the constraints panel, the current scene summary, the creative settings section and the
// footer. It keeps no state: everything comes from the model and goes back through it.
Column {
    id: root
    property DesktopScenePageModel model: null
    property real textScale: 1.0
    readonly property bool enabledNow: root.model !== null && root.model.enabled
    readonly property int columns: root.model ? root.model.columns(root.width, root.textScale) : 1
    readonly property real cardWidth: root.model ? root.model.cardWidth(root.width, root.textScale) : root.width
    spacing: 16
    // The blocks under the heading are made one a turn as the page opens, top first, so that no
    // turn makes the whole page (the press that opened it made every block in its own turn); once
    // made they stay. A block not made yet has no height, so the column leaves no gap for it. The
    // scene grid is two of them: its first cards, then the rest in the turn after (its 17 cards
    // in one turn were the dearest turn of the open).
    readonly property int blockCount: 9
    readonly property int firstCards: 9
    property int made: 1
    // The view the page scrolls in. A block that would come below its bottom waits for a frame
    // after the block before it: unseen, the blocks under the screen were made one a turn all the
    // same and all came in the frame that first showed the page (its dearest after the press).
    property Item viewport: null
    property bool waitsFrame: false
    property Flow grid: null
    function makeNext() {
        if (made >= blockCount) return
        made += 1
        if (made >= blockCount) return
        if (root.nextBelowScreen()) waitsFrame = true
        else nextBlock.start()
    }
    function nextBelowScreen(): bool {
        // A hidden window draws no frame to wait for.
        if (root.viewport === null || root.Window.window === null || !root.Window.window.visible) return false
        // The blocks made so far are laid out now (a positioner lays out in the next frame): the
        // next one comes at their bottom. The scene grid is the one that reaches down the screen.
        if (root.grid !== null) root.grid.forceLayout()
        root.forceLayout()
        return root.height >= root.mapFromItem(root.viewport, 0, root.viewport.height).y
    }
    Component.onCompleted: nextBlock.start()
    Timer {
        id: nextBlock
        interval: 0
        onTriggered: root.makeNext()
    }
    Connections {
        target: root.Window.window
        enabled: root.waitsFrame
        function onFrameSwapped() {
            root.waitsFrame = false
            nextBlock.start()
        }
    }
    // Nor does one that is covered: the blocks then come all the same, if more slowly.
    Timer {
        interval: 500
        running: root.waitsFrame
        onTriggered: {
            root.waitsFrame = false
            nextBlock.start()
        }
    }
    // A block is made by its component (a loader cannot make a component bound to this file).
    function make(block: Item, body: Component) {
        if (block.children.length === 0) body.createObject(block)
    }

    CreationIntro {
        width: root.width
        pill: "A little product. A whole story."
        title: "Choose your setting"
        subtitle: "Choose the everyday setting for your product story."
    }

    Item {
        id: block1
        width: root.width
        height: children.length > 0 ? children[0].height : 0
        readonly property bool due: root.made > 1
        onDueChanged: root.make(block1, body1)
        Component {
            id: body1
            Flow {
                id: grid
                objectName: "sceneGrid"
                Component.onCompleted: root.grid = grid
                width: root.width
                spacing: 16
                Repeater {
                    model: root.model ? root.model.cardsBetween(0, root.firstCards) : []
                    delegate: sceneCard
                }
                // After the first ones in the Flow: a repeater's items follow it in its parent.
                Repeater {
                    model: root.model && root.made > 2 ? root.model.cardsBetween(root.firstCards, -1) : []
                    delegate: sceneCard
                }
                Component {
                    id: sceneCard
                    ControlExplanation {
                        id: cardCell
                        required property var modelData
                        readonly property bool chosen: root.model !== null && root.model.selected === cardCell.modelData.index
                        reason: root.model ? root.model.busyReason : ""
                        accessibleName: cardCell.modelData.label
                        Rectangle {
                            objectName: "scene-card-" + cardCell.modelData.index
                            width: root.cardWidth
                            height: 98
                            radius: 16
                            enabled: root.enabledNow
                            color: cardCell.chosen ? "#F3EFFF" : "white"
                            border.width: cardCell.chosen ? 2 : 1
                            border.color: cardCell.chosen ? KorvelTheme.primary : "#E8E2DA"
                            Accessible.role: Accessible.Button
                            Accessible.name: cardCell.modelData.label
                            Accessible.checked: cardCell.chosen
                            activeFocusOnTab: true
                            Keys.onReturnPressed: if (root.model) root.model.select(cardCell.modelData.index)
                            Keys.onEnterPressed: if (root.model) root.model.select(cardCell.modelData.index)
                            Keys.onSpacePressed: if (root.model) root.model.select(cardCell.modelData.index)
                            TapHandler { onTapped: if (root.model) root.model.select(cardCell.modelData.index) }
                            Rectangle {
                                id: tile
                                x: 14; y: 14
                                width: 36; height: 36; radius: 10
                                color: cardCell.chosen ? KorvelTheme.primary : "#F3EDE9"
                                KorvelSceneIcon {
                                    objectName: "scene-icon-" + cardCell.modelData.index
                                    anchors.centerIn: parent
                                    width: 22; height: 22
                                    name: cardCell.modelData.icon
                                    ink: cardCell.chosen ? "white" : "#635E57"
                                }
                            }
                            Text {
                                visible: cardCell.chosen
                                anchors.right: parent.right; anchors.rightMargin: 14; y: 14
                                text: "✓"
                                font.pixelSize: 16; font.weight: Font.Bold
                                color: KorvelTheme.primary
                            }
                            Column {
                                anchors.left: parent.left; anchors.leftMargin: 14
                                anchors.right: parent.right; anchors.rightMargin: 14
                                y: 56
                                spacing: 2
                                Text {
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    text: cardCell.modelData.label
                                    elide: Text.ElideRight
                                    font.family: KorvelTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold
                                    color: KorvelTheme.onSurface
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    text: cardCell.modelData.description
                                    elide: Text.ElideRight
                                    font.family: KorvelTheme.fontFamily; font.pixelSize: 12
                                    color: KorvelTheme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Item {
        id: block2
        width: root.width
        height: children.length > 0 ? children[0].height : 0
        readonly property bool due: root.made > 3
        onDueChanged: root.make(block2, body2)
        Component {
            id: body2
            ControlExplanation {
                reason: root.model ? root.model.busyReason : ""
                accessibleName: "Custom Environment"
                Rectangle {
                    objectName: "customEnvironmentCard"
                    width: root.width
                    height: 64
                    radius: 16
                    enabled: root.enabledNow
                    readonly property bool chosen: root.model !== null && root.model.customSelected
                    color: chosen ? "#F3EFFF" : "white"
                    border.width: chosen ? 2 : 1
                    border.color: chosen ? KorvelTheme.primary : "#E8E2DA"
                    activeFocusOnTab: true
                    Keys.onReturnPressed: if (root.model) root.model.select(6)
                    Keys.onEnterPressed: if (root.model) root.model.select(6)
                    Keys.onSpacePressed: if (root.model) root.model.select(6)
                    TapHandler { onTapped: if (root.model) root.model.select(6) }
                    Column {
                        x: 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text { text: "Custom Environment"; font.family: KorvelTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
                        Text { text: "Describe your own setting"; font.family: KorvelTheme.fontFamily; font.pixelSize: 12; color: KorvelTheme.onSurfaceVariant }
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.right: parent.right; anchors.rightMargin: 18
                        anchors.verticalCenter: parent.verticalCenter
                        text: parent.chosen ? "✓" : "›"
                        font.pixelSize: 20; font.weight: Font.Bold
                        color: parent.chosen ? KorvelTheme.primary : "#635E57"
                    }
                }
            }
        }
    }

    Item {
        id: block3
        width: root.width
        height: children.length > 0 ? children[0].height : 0
        visible: root.model !== null && root.model.customSelected
        readonly property bool due: root.made > 4
        onDueChanged: root.make(block3, body3)
        Component {
            id: body3
            Column {
                width: root.width
                spacing: 6
                Text { text: "Describe your setting"; font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
                TextArea {
                    id: customField
                    textFormat: TextEdit.PlainText
                    objectName: "customSceneField"
                    width: parent.width
                    height: 84
                    enabled: root.enabledNow
                    wrapMode: TextEdit.Wrap
                    placeholderText: "For example: a sunny balcony with a small bistro table"
                    text: root.model ? root.model.customScene : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    background: Rectangle { radius: 12; color: "white"; border.width: 1; border.color: "#D7CFC6" }
                    onTextChanged: if (root.model && text !== root.model.customScene) root.model.setCustom(text)
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.right: parent.right
                    text: customField.text.length + " / 500"
                    font.family: KorvelTheme.fontFamily; font.pixelSize: 11
                    color: KorvelTheme.onSurfaceVariant
                }
            }
        }
    }

    Item {
        id: block4
        width: root.width
        height: children.length > 0 ? children[0].height : 0
        readonly property bool due: root.made > 5
        onDueChanged: root.make(block4, body4)
        Component {
            id: body4
            CreationSurface {
                width: root.width
                Column {
                    width: root.width - 36
                    spacing: 6
                    Text { text: "Additional scene constraints"; font.family: KorvelTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
                    Text { text: "Optional details to add to your selected environment."; font.family: KorvelTheme.fontFamily; font.pixelSize: 12; color: KorvelTheme.onSurfaceVariant }
                    TextArea {
                        textFormat: TextEdit.PlainText
                        objectName: "sceneConstraintsField"
                        width: parent.width
                        height: 72
                        enabled: root.enabledNow
                        wrapMode: TextEdit.Wrap
                        placeholderText: "For example: decorate this bathroom for Christmas with subtle greenery and warm lights."
                        text: root.model ? root.model.sceneConstraints : ""
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                        background: Rectangle { radius: 12; color: "#FFFCFA"; border.width: 1; border.color: "#D7CFC6" }
                        onTextChanged: if (root.model && text !== root.model.sceneConstraints) root.model.setConstraints(text)
                    }
                }
            }
        }
    }

    Item {
        id: block5
        width: root.width
        height: children.length > 0 ? children[0].height : 0
        readonly property bool due: root.made > 6
        onDueChanged: root.make(block5, body5)
        Component {
            id: body5
            Column {
                objectName: "sceneSummary"
                width: root.width
                spacing: 2
                Repeater {
                    model: root.model ? root.model.summary : []
                    delegate: Text {
                        textFormat: Text.PlainText
                        required property int index
                        required property string modelData
                        width: root.width
                        wrapMode: Text.WordWrap
                        text: modelData
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: index === 0 ? 15 : 13
                        font.weight: index === 0 ? Font.Bold : Font.Normal
                        color: index === 0 ? KorvelTheme.onSurface : KorvelTheme.onSurfaceVariant
                    }
                }
            }
        }
    }

    Item {
        id: block6
        width: root.width
        height: children.length > 0 ? children[0].height : 0
        readonly property bool due: root.made > 7
        onDueChanged: root.make(block6, body6)
        Component {
            id: body6
            CreationSurface {
                width: root.width
                innerSpacing: 0
                Column {
                    width: root.width
                    Item {
                        objectName: "creation-section-scene-options"
                        width: parent.width
                        height: 60
                        activeFocusOnTab: true
                        Keys.onReturnPressed: if (root.model) root.model.settingsOpen = !root.model.settingsOpen
                        Keys.onEnterPressed: if (root.model) root.model.settingsOpen = !root.model.settingsOpen
                        Keys.onSpacePressed: if (root.model) root.model.settingsOpen = !root.model.settingsOpen
                        TapHandler { onTapped: if (root.model) root.model.settingsOpen = !root.model.settingsOpen }
                        Column {
                            x: 18
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text { text: "Photo style & hands"; font.family: KorvelTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
                            Text { text: "Photography style, hands and creative presets"; font.family: KorvelTheme.fontFamily; font.pixelSize: 12; color: KorvelTheme.onSurfaceVariant }
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.right: parent.right; anchors.rightMargin: 18
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.model && root.model.settingsOpen ? "⌃" : "⌄"
                            font.pixelSize: 18
                            color: "#635E57"
                        }
                    }
                    Column {
                        visible: root.model !== null && root.model.settingsOpen
                        x: 18
                        width: parent.width - 36
                        spacing: 12
                        bottomPadding: 18
                        ControlExplanation {
                            reason: root.model ? root.model.handsReason : ""
                            accessibleName: "Hands in photos"
                            Item {
                                objectName: root.model ? root.model.handsKey : "hands-toggle-false"
                                width: root.width - 36
                                height: 52
                                enabled: root.model !== null && root.model.handsEnabled
                                Column {
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 2
                                    Row {
                                        spacing: 6
                                        Text { text: "Hands in photos"; font.family: KorvelTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
                                        Rectangle {
                                            objectName: "handsInfo"
                                            width: 16; height: 16; radius: 8
                                            anchors.verticalCenter: parent.verticalCenter
                                            color: "transparent"
                                            border.width: 1.5
                                            border.color: "#635E57"
                                            Text { anchors.centerIn: parent; text: "i"; font.family: KorvelTheme.fontFamily; font.pixelSize: 11; font.weight: Font.Bold; color: "#635E57" }
                                            ToolTip.visible: infoHover.hovered
                                            ToolTip.text: root.model ? root.model.handsTooltip : ""
                                            HoverHandler { id: infoHover }
                                        }
                                    }
                                    Text { textFormat: Text.PlainText; text: root.model ? root.model.handsSubtitle : ""; font.family: KorvelTheme.fontFamily; font.pixelSize: 12; color: KorvelTheme.onSurfaceVariant }
                                }
                                Switch {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    checked: root.model !== null && root.model.handsValue
                                    onToggled: if (root.model) root.model.setHands(checked)
                                }
                            }
                        }
                        Text { text: "Photo style"; font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
                        ControlExplanation {
                            reason: root.model ? root.model.controlReason : ""
                            accessibleName: "Photo style"
                            Rectangle {
                                objectName: "photoStyleMenu"
                                width: root.width - 36
                                height: 42
                                radius: 10
                                enabled: root.enabledNow
                                color: "white"
                                border.width: 1
                                border.color: "#D7CFC6"
                                Accessible.role: Accessible.ComboBox
                                Accessible.name: "Photo style"
                                Text {
                                    textFormat: Text.PlainText
                                    x: 12
                                    width: parent.width - 44
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: root.model ? root.model.style : ""
                                    elide: Text.ElideRight
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 14
                                    color: KorvelTheme.onSurface
                                }
                                Text {
                                    anchors.right: parent.right
                                    anchors.rightMargin: 14
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "▾"
                                    font.pixelSize: 14
                                    color: "#635E57"
                                }
                                activeFocusOnTab: true
                                Keys.onReturnPressed: styleMenu.popup()
                                Keys.onEnterPressed: styleMenu.popup()
                                Keys.onSpacePressed: styleMenu.popup()
                                TapHandler { onTapped: styleMenu.popup() }
                                Menu {
                                    id: styleMenu
                                    Repeater {
                                        model: root.model ? root.model.styles : []
                                        delegate: MenuItem {
                                            required property string modelData
                                            text: modelData
                                            onTriggered: if (root.model) root.model.chooseStyle(modelData)
                                        }
                                    }
                                }
                            }
                        }
                        ControlExplanation {
                            reason: root.model ? root.model.controlReason : ""
                            accessibleName: root.model ? root.model.presetsText : ""
                            Button {
                                objectName: "creativePresetsButton"
                                enabled: root.enabledNow
                                text: root.model ? root.model.presetsText : ""
                                onClicked: if (root.model) root.model.openPresets()
                            }
                        }
                    }
                }
            }
        }
    }

    Item {
        id: block7
        width: root.width
        height: children.length > 0 ? children[0].height : 0
        readonly property bool due: root.made > 8
        onDueChanged: root.make(block7, body7)
        Component {
            id: body7
            Column {
                objectName: "sceneFooter"
                width: root.width
                spacing: 10
                topPadding: 8
                Flow {
                    width: root.width
                    spacing: 8
                    KorvelStatusPill { label: "3–7 images" }
                    KorvelStatusPill { label: "Vertical · 1080 × 1920" }
                    KorvelStatusPill { label: "Optional text & arrows" }
                }
                Text { text: "Korvel 1.250.18 (307)"; font.family: KorvelTheme.fontFamily; font.pixelSize: 12; color: KorvelTheme.onSurfaceVariant }
                Row {
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        text: root.model && root.model.connected ? "✓" : "○"
                        font.pixelSize: 13
                        color: root.model && root.model.connected ? "#188656" : "#635E57"
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: root.width - 24
                        wrapMode: Text.WordWrap
                        text: root.model ? root.model.footerStatus : ""
                        font.family: KorvelTheme.fontFamily; font.pixelSize: 12
                        color: KorvelTheme.onSurfaceVariant
                    }
                }
            }
        }
    }
}
