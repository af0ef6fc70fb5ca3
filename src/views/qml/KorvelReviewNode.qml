import QtQuick
import QtQuick.Controls
import Korvel
// Delegates reach the outer items by id and read descriptor maps and loaded items by name,
// which this Qt's linter cannot resolve: those checks are off for this file.
// qmllint disable unqualified property deferred-property-id type compiler

// The delegate of one review view descriptor, chosen by its kind (see KorvelReviewContent).
Item {
    id: root
    // Built by KorvelReviewContent, whose `node` and `view` it shows.
    property var node: parent && parent.node !== undefined ? parent.node : ({})
    property var view: parent && parent.view !== undefined ? parent.view : null
    property KorvelBuildQueue builds: parent && parent.builds !== undefined ? parent.builds : null
    // Once the queue has made a part of this card, parts made again (the card's node changed) come at
    // once, so a card that was whole stays whole.
    property bool partsMade: false
    readonly property string kind: node && node.kind ? node.kind : "gap"
    readonly property var kids: node && node.children ? node.children : []
    implicitHeight: holder.item ? holder.item.implicitHeight : 0
    height: implicitHeight
    readonly property real naturalWidth: holder.item && holder.item.naturalWidth !== undefined ? holder.item.naturalWidth : 1e6

    function press(action) {
        if (root.view !== null && action >= 0) root.view.trigger(action)
    }

    Loader {
        id: holder
        width: root.width
        // Nothing is built before the descriptor arrives, so no delegate is built twice.
        active: root.node !== null && root.node !== undefined && root.node.kind !== undefined
        sourceComponent: {
            switch (root.kind) {
            case "section": return sectionKind
            case "surface": return surfaceKind
            case "explanation": return explanationKind
            case "keyed": return columnKind
            case "wrap": return wrapKind
            case "column": return columnKind
            case "button": return buttonKind
            case "iconButton": return iconButtonKind
            case "gap": return gapKind
            default: return otherKind
            }
        }
    }

    Component {
        id: sectionKind
        KorvelReviewSection {
            id: section
            width: root.width
            title: (root.node.title || "")
            icon: (root.node.icon || "")
            sectionKey: (root.node.key || "")
            subtitle: (root.node.subtitle || "")
            storage: root.view !== null ? root.view.storage : null
            // A closed section shows nothing of its content: it is made when the section opens.
            Loader {
                width: parent.width
                active: section.open
                sourceComponent: Column {
                    id: sectionBody
                    spacing: 8
                    Repeater {
                        model: root.kids
                        KorvelReviewContent { required property var modelData; node: modelData; view: root.view; availableWidth: sectionBody.width }
                    }
                }
            }
        }
    }
    Component {
        id: surfaceKind
        KorvelCard {
            width: root.width
            spacing: 14
            Column {
                width: root.width - 28
                spacing: 8
                // With a queue, the card's surface comes first and its parts after it, top first, a
                // few a turn: a whole card (photo, texts, tool buttons) overran a frame.
                Repeater {
                    model: root.kids
                    KorvelReviewContent {
                        id: part
                        required property var modelData
                        node: modelData
                        view: root.view
                        availableWidth: parent.width
                        active: root.builds === null
                        onActiveChanged: if (active) root.partsMade = true
                        Component.onCompleted: {
                            if (root.builds === null) return
                            if (root.partsMade) {
                                active = true
                            } else {
                                // A part made at its turn makes its own pieces (a tool row's
                                // buttons) through the queue too, right after it.
                                builds = root.builds
                                root.builds.enqueue(part)
                            }
                        }
                    }
                }
            }
        }
    }
    Component {
        id: columnKind
        Column {
            width: root.width
            spacing: root.node.spacing !== undefined ? root.node.spacing : 8
            Repeater {
                model: root.kids
                KorvelReviewContent { required property var modelData; node: modelData; view: root.view; availableWidth: root.width }
            }
        }
    }
    Component {
        id: wrapKind
        Flow {
            width: root.width
            spacing: 8
            Repeater {
                model: root.kids
                KorvelReviewContent {
                    id: piece
                    required property var modelData
                    node: modelData
                    view: root.view
                    availableWidth: root.width
                    width: Math.min(naturalWidth, root.width)
                    // In a card's part made by the queue, a row's pieces come a few a turn right
                    // after it (a tool row of seven explained buttons held one turn 4-5 ms);
                    // once made, a row made again comes whole at once.
                    active: root.builds === null
                    onActiveChanged: if (active) root.partsMade = true
                    Component.onCompleted: {
                        if (root.builds === null) return
                        if (root.partsMade) active = true
                        else root.builds.enqueueSoon(piece)
                    }
                }
            }
        }
    }
    Component {
        id: explanationKind
        ControlExplanation {
            readonly property real naturalWidth: inner.naturalWidth
            width: root.width
            reason: (root.node.reason || "")
            showReason: root.node.showReason === true
            KorvelReviewContent { id: inner; node: root.kids.length > 0 ? root.kids[0] : ({}); view: root.view; availableWidth: root.width }
        }
    }
    Component {
        id: buttonKind
        Button {
            id: button
            readonly property real naturalWidth: implicitWidth
            objectName: (root.node.key || "").length > 0 ? root.node.key : "reviewButton"
            width: root.node.fullWidth ? root.width : Math.min(implicitWidth, root.width)
            height: Math.max(root.node.minHeight || 0, implicitHeight)
            enabled: root.node.enabled !== false
            leftPadding: root.node.padX !== undefined ? root.node.padX : 16
            rightPadding: leftPadding
            Accessible.name: (root.node.text || "")
            onClicked: root.press(root.node.action)
            contentItem: Item {
                implicitWidth: label.implicitWidth
                implicitHeight: label.implicitHeight
                KorvelActionLabel {
                    id: label
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    label: (root.node.text || "")
                    destination: (root.node.destination || "")
                    destinationDetail: (root.node.destinationDetail || "")
                    color: root.node.style === "filled" && button.enabled ? KorvelTheme.onPrimary
                           : (button.enabled ? KorvelTheme.primary : KorvelTheme.onSurfaceVariant)
                }
            }
            background: Rectangle {
                implicitHeight: 40
                radius: 12
                color: root.node.style === "filled" ? (button.enabled ? KorvelTheme.primary : KorvelTheme.surfaceContainerHigh)
                                                    : "transparent"
                border.width: root.node.style === "outlined" ? 1 : 0
                border.color: KorvelTheme.outlineVariant
            }
        }
    }
    Component {
        id: iconButtonKind
        ToolButton {
            readonly property real naturalWidth: 40
            width: 40
            height: 40
            enabled: root.node.enabled !== false
            text: (root.node.icon || "")
            font.pixelSize: 18
            ToolTip.visible: hovered && (root.node.tooltip || "").length > 0
            ToolTip.text: (root.node.tooltip || "")
            Accessible.name: (root.node.tooltip || "")
            onClicked: root.press(root.node.action)
        }
    }
    Component {
        id: gapKind
        Item { width: root.width; implicitHeight: root.node.height !== undefined && root.node.height !== null ? root.node.height : 0 }
    }
    Component {
        id: otherKind
        KorvelReviewPiece { width: root.width; node: root.node; view: root.view }
    }
}
