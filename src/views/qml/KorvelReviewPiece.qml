import QtQuick
import QtQuick.Controls
import Korvel
// Delegates reach the outer items by id and read descriptor maps and loaded items by name,
// which this Qt's linter cannot resolve: those checks are off for this file.
// qmllint disable unqualified property deferred-property-id type compiler

// The review's plain pieces, by role: texts, the stage heading, pills and chips, rows, the
// reference strip, a slide's photo area, a loading notice and switches. `view` is the review's
// model (trigger, storage, scope, approval controls).
Item {
    id: root
    property var node: ({})
    property var view: null
    readonly property string role: node && node.role ? node.role : "text"
    readonly property real naturalWidth: holder.item && holder.item.naturalWidth !== undefined ? holder.item.naturalWidth : 1e6
    implicitHeight: holder.item ? holder.item.implicitHeight : 0
    height: implicitHeight

    function toneColor(tone) {
        if (tone === "error") return KorvelTheme.schemeError
        if (tone === "muted") return KorvelTheme.onSurfaceVariant
        if (tone === "accent") return KorvelTheme.primary
        return KorvelTheme.onSurface
    }

    Loader {
        id: holder
        width: root.width
        sourceComponent: {
            switch (root.role) {
            case "heading": return headingRole
            case "pills": return pillsRole
            case "chip": return chipRole
            case "row": return rowRole
            case "strip": return stripRole
            case "photo": return photoRole
            case "notice": return noticeRole
            case "switch": return switchRole
            default: return textRole
            }
        }
    }

    Component {
        id: textRole
        Text {
            textFormat: Text.PlainText
            readonly property real naturalWidth: implicitWidth
            width: root.width
            text: (root.node.text || "")
            color: root.toneColor(root.node.tone)
            wrapMode: Text.Wrap
            maximumLineCount: root.node.maxLines !== undefined ? root.node.maxLines : 100
            elide: root.node.maxLines !== undefined ? Text.ElideRight : Text.ElideNone
            font.family: KorvelTheme.fontFamily
            font.pixelSize: root.node.size !== undefined ? root.node.size : 14
            font.weight: root.node.bold === true || root.node.tone === "bold" || root.node.tone === "title" ? Font.Bold : Font.Normal
            lineHeight: 1.2
        }
    }
    Component {
        id: headingRole
        Column {
            width: root.width
            spacing: 0
            KorvelStatusPill { label: (root.node.pill || ""); icon: "auto_awesome"; tone: "primary" }
            Item { width: 1; height: 10 }
            Text {
                textFormat: Text.PlainText
                width: root.width
                text: (root.node.title || "")
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 26
                font.weight: Font.ExtraBold
            }
            Item { width: 1; height: 6 }
            Text {
                textFormat: Text.PlainText
                width: root.width
                text: (root.node.subtitle || "")
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
            }
            Item { width: 1; height: 18 }
        }
    }
    Component {
        id: pillsRole
        Flow {
            width: root.width
            spacing: 6
            Repeater {
                model: root.node.pills
                KorvelStatusPill {
                    required property var modelData
                    label: modelData.text
                    tone: modelData.tone !== undefined ? modelData.tone : "neutral"
                    compact: true
                }
            }
        }
    }
    Component {
        id: chipRole
        Rectangle {
            readonly property real naturalWidth: chipText.implicitWidth + 20
            width: Math.min(naturalWidth, root.width)
            implicitHeight: chipText.implicitHeight + 10
            radius: implicitHeight / 2
            color: KorvelTheme.surfaceContainerHigh
            Text {
                id: chipText
                textFormat: Text.PlainText
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 20)
                elide: Text.ElideRight
                text: (root.node.text || "")
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }
    Component {
        id: rowRole
        Item {
            width: root.width
            implicitHeight: Math.max(first.height, second.height)
            readonly property var kids: root.node.children || []
            KorvelReviewContent {
                id: first
                node: parent.kids.length > 0 ? parent.kids[0] : ({})
                view: root.view
                availableWidth: root.width - (parent.kids.length > 1 ? 48 : 0)
                anchors.verticalCenter: parent.verticalCenter
            }
            KorvelReviewContent {
                id: second
                visible: parent.kids.length > 1
                x: root.width - 44
                node: parent.kids.length > 1 ? parent.kids[1] : ({ kind: "gap", height: 0 })
                view: root.view
                availableWidth: 44
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    Component {
        id: stripRole
        ListView {
            width: root.width
            implicitHeight: 80
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: root.node.paths
            delegate: Item {
                required property var modelData
                required property int index
                width: 72
                height: 80
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: KorvelTheme.surfaceContainerHigh
                    clip: true
                    KorvelPhotoView {
                        anchors.fill: parent
                        scope: root.view !== null ? root.view.scope : ""
                        path: modelData
                    }
                }
                activeFocusOnTab: true
                Keys.onReturnPressed: root.view.trigger(root.node.previews[index])
                Keys.onEnterPressed: root.view.trigger(root.node.previews[index])
                Keys.onSpacePressed: root.view.trigger(root.node.previews[index])
                TapHandler { onTapped: root.view.trigger(root.node.previews[index]) }
            }
        }
    }
    Component {
        id: photoRole
        KorvelReviewSlidePhoto {
            width: root.width
            node: root.node
            view: root.view
        }
    }
    Component {
        id: noticeRole
        Row {
            width: root.width
            spacing: 10
            LoadingSpinner { width: 18; height: 18 }
            Text {
                textFormat: Text.PlainText
                text: (root.node.text || "")
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
        }
    }
    Component {
        id: switchRole
        Item {
            width: root.width
            implicitHeight: Math.max(toggle.implicitHeight, labels.implicitHeight)
            ToolTip.visible: hover.hovered && (root.node.tooltip || "").length > 0
            ToolTip.text: (root.node.tooltip || "")
            HoverHandler { id: hover }
            Column {
                id: labels
                anchors.left: parent.left
                anchors.right: toggle.left
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: (root.node.text || "")
                    wrapMode: Text.Wrap
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    visible: text.length > 0
                    text: (root.node.reason || root.node.subtitle || "")
                    wrapMode: Text.Wrap
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 12
                }
            }
            Switch {
                id: toggle
                objectName: (root.node.key || "")
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: root.node.checked === true
                enabled: root.node.enabled === true
                onToggled: root.view.trigger(root.node.action)
            }
        }
    }
}
