pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The workflow's bottom area drawn from its descriptors (`controls`, see CreationWorkflowView.bottom):
// the review's remaining-photos line, then the plain bar, the "workflow-actions" bar or the
// creation dock; on the search stage with a selected result, the island's place instead.
Item {
    id: root
    property CreationWorkflowView view: null
    property var controls: ({})
    property bool compact: false
    property Component island: null
    // The dock is made once this holds (the page makes it a turn after it opens); its place is kept.
    property bool dockDue: true
    readonly property string placement: controls.placement ?? "none"
    readonly property string islandPlace: controls.island ?? "none"
    readonly property bool hasPrimary: controls.primary !== undefined && controls.primary.label !== undefined
    readonly property bool hasBack: controls.back !== undefined && controls.back.label !== undefined
    readonly property bool hasTextArrows: controls.textArrows !== undefined && controls.textArrows.label !== undefined
    implicitHeight: column.implicitHeight
    height: implicitHeight

    function press(role) { if (root.view !== null) root.view.press(role) }

    component HintText: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
    }
    // The island of a selected result; an empty place until the discovery's view is given.
    component IslandPlace: Loader {
        objectName: "workflow-island-place"
        height: item !== null ? implicitHeight : 64
    }

    Column {
        id: column
        width: root.width
        spacing: 0

        Text {
            textFormat: Text.PlainText
            objectName: "workflow-remaining"
            visible: (root.controls.remaining ?? "").length > 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            bottomPadding: 6
            text: root.controls.remaining ?? ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
            ToolTip.text: root.controls.remainingDetail ?? ""
            ToolTip.visible: remainingHover.hovered && ToolTip.text.length > 0
            HoverHandler { id: remainingHover }
        }

        // ---- The plain bar (no navigation host) and the product-first "workflow-actions" bar ----
        Rectangle {
            objectName: root.placement === "actions" ? "workflow-actions" : "workflow-bar"
            visible: root.placement === "bar" || root.placement === "actions"
            width: parent.width
            height: visible ? barColumn.implicitHeight + 24 : 0
            color: KorvelTheme.surfaceContainerLowest
            Rectangle { width: parent.width; height: 1; color: KorvelTheme.outlineVariant }
            Column {
                id: barColumn
                x: root.compact ? 16 : 24
                y: 12
                width: parent.width - 2 * x
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    visible: (root.controls.draftLine ?? "").length > 0
                    text: root.controls.draftLine ?? ""
                    color: KorvelTheme.mutedForeground
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
                HintText {
                    objectName: "workflow-hint-above"
                    text: root.controls.hint ?? ""
                    visible: root.controls.hintAbove === true
                    width: parent.width
                }
                // The review's pair: a Back icon, then "Text & arrows" and the primary, equal widths.
                Row {
                    visible: root.controls.iconBackPair === true
                    width: parent.width
                    spacing: 8
                    ControlExplanation {
                        reason: root.controls.back !== undefined ? (root.controls.back.reason ?? "") : ""
                        accessibleName: "Back"
                        Rectangle {
                            objectName: "workflow-icon-back"
                            width: 52; height: 52; radius: 26
                            enabled: root.controls.back !== undefined && root.controls.back.enabled === true
                            opacity: enabled ? 1 : 0.4
                            color: KorvelTheme.surfaceContainerLow
                            border.color: KorvelTheme.outlineVariant
                            ToolTip.text: "Back"
                            ToolTip.visible: backHover.hovered
                            HoverHandler { id: backHover }
                            KorvelNavIcon { anchors.centerIn: parent; width: 21; height: 21; name: "back"; ink: KorvelTheme.onSurface }
                            activeFocusOnTab: enabled
                            Keys.onReturnPressed: root.press("back")
                            Keys.onEnterPressed: root.press("back")
                            Keys.onSpacePressed: root.press("back")
                            TapHandler { enabled: parent.enabled; onTapped: root.press("back") }
                        }
                    }
                    Row {
                        width: parent.width - 60
                        spacing: 8
                        WorkflowActionButton {
                            control: root.controls.textArrows ?? ({})
                            buttonWidth: (parent.width - 8) / 2
                            onPressed: root.press("textArrows")
                        }
                        WorkflowActionButton {
                            control: root.controls.primary ?? ({})
                            buttonWidth: (parent.width - 8) / 2
                            onPressed: root.press("primary")
                        }
                    }
                }
                Item {
                    visible: root.controls.iconBackPair !== true
                    width: parent.width
                    height: 52
                    Row {
                        id: trailing
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        layoutDirection: Qt.LeftToRight
                        WorkflowActionButton {
                            visible: root.hasBack
                            control: root.controls.back ?? ({})
                            onPressed: root.press("back")
                        }
                        WorkflowActionButton {
                            visible: root.hasTextArrows && !root.compact
                            control: root.controls.textArrows ?? ({})
                            onPressed: root.press("textArrows")
                        }
                        WorkflowActionButton {
                            visible: root.hasPrimary
                            control: root.controls.primary ?? ({})
                            // Compact layouts: the primary fills what the row leaves.
                            buttonWidth: root.compact
                                ? Math.max(120, barColumn.width - (root.hasBack ? backWidth + 12 : 0))
                                : -1
                            readonly property real backWidth: trailing.children[0].width
                            onPressed: root.press("primary")
                        }
                    }
                    HintText {
                        objectName: "workflow-hint"
                        text: root.controls.hint ?? ""
                        visible: root.controls.hintInRow === true
                        anchors.left: parent.left
                        anchors.right: trailing.left
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }

        // ---- The creation dock: no back, no hint; the pair, one control, or an empty box ----
        Item {
            visible: root.placement === "dock"
            width: parent.width
            height: visible ? (root.islandPlace === "dockEmpty" ? 60 : 52) + 24 : 0
            // Made once the view's dock exists: the dock starts its entrance when it is built.
            Repeater {
                id: dockLoader
                readonly property real dockWidth: parent.width - 32
                model: root.dockDue && root.view !== null && root.view.dock !== null ? 1 : 0
                delegate: Item {
                    x: 16
                    y: 12
                    width: dockLoader.dockWidth
                    height: dock.height
                    CreationNavigationDock {
                        id: dock
                        objectName: "workflow-dock"
                        width: dockLoader.dockWidth
                        dock: root.view !== null ? root.view.dock : null
                        Item {
                            id: dockActions
                            width: Math.max(0, dock.width - 70)
                            height: root.islandPlace === "dockEmpty" ? 60 : 52
                            readonly property bool pair: root.hasPrimary && root.hasTextArrows
                            Row {
                                visible: root.islandPlace === "none"
                                spacing: 8
                                WorkflowActionButton {
                                    visible: dockActions.pair
                                    control: root.controls.textArrows ?? ({})
                                    buttonWidth: (dockActions.width - 8) / 2
                                    onPressed: root.press("textArrows")
                                }
                                WorkflowActionButton {
                                    visible: root.hasPrimary
                                    control: root.controls.primary ?? ({})
                                    buttonWidth: dockActions.pair ? (dockActions.width - 8) / 2 : dockActions.width
                                    onPressed: root.press("primary")
                                }
                            }
                            IslandPlace {
                                sourceComponent: root.island
                                visible: root.islandPlace === "dock"
                                width: parent.width
                            }
                        }
                    }
                }
            }
        }

        // ---- The selected result's own bar, with its Back ----
        Item {
            visible: root.islandPlace === "bar"
            width: parent.width
            height: visible ? islandBar.height + 24 : 0
            Rectangle {
                id: islandBar
                objectName: "desktop-discover-island"
                y: 12
                width: Math.min(960, parent.width - 32)
                anchors.horizontalCenter: parent.horizontalCenter
                readonly property bool sideBySide: width >= 600
                height: sideBySide ? 64 : 64 + 52 + 12
                color: "transparent"
                WorkflowActionButton {
                    objectName: "desktop-discover-back"
                    control: root.controls.islandBack ?? ({})
                    onPressed: root.press("islandBack")
                }
                IslandPlace {
                    sourceComponent: root.island
                    x: islandBar.sideBySide ? 120 : 0
                    y: islandBar.sideBySide ? 0 : 64
                    width: islandBar.sideBySide ? islandBar.width - 120 : islandBar.width
                }
            }
        }
    }
}
