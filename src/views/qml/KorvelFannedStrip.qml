pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// A horizontal strip of tilted photo cards with "Photo i of n" and previous / next buttons.
// `thumbnail` is built once per card with its `photoIndex` set, which follows the card's place as
// the strip hands a card that scrolled out to the one that scrolls in; it takes no input itself.
// Without `openable` the cards do not react to taps but are still announced as buttons.
// A thumbnail with a preview `model` (SlideThumbnail) has its picture made as the turned card,
// upright, and drawn over the card's place: a turned card and photo cost the software renderer
// two passes of every pixel a frame, spread over its threads; the upright one a single copy.
Column {
    id: root
    property int count: 1
    property Component thumbnail: null
    // Without `openable` the cards do not react to taps; a tap on card i sends open(i).
    property bool openable: false
    // With upright pictures, the fill of a card whose photo is loading (its thumbnail's
    // placeholder then draws only its marks over it); unset, the turned card is drawn meanwhile.
    property color waitingFill: "transparent"
    signal open(int index)
    readonly property int current: KorvelViewRules.fannedStripCurrent(list.contentX - list.originX,
                                                                      geometry.extent, root.count)
    readonly property var geometry: KorvelViewRules.fannedStrip(root.width)

    spacing: 4

    // Back at the first card at once, as a strip handed another slideshow shows it.
    function rewind() {
        scroll.stop()
        list.positionViewAtBeginning()
    }

    function scrollTo(index) {
        if (!list.visible) return
        scroll.stop()
        scroll.to = list.originX + index * root.geometry.extent
        scroll.start()
    }

    ListView {
        id: list
        objectName: "fannedStripList"
        width: root.width
        height: root.geometry.height
        orientation: ListView.Horizontal
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Rows that a new count adds or takes away at the end: a card handed a slideshow of
        // another length keeps the photos of the places both have.
        KorvelCountRows {
            id: places
            count: Math.max(1, root.count)
        }
        model: places.rows
        // A card scrolled out is handed the place that scrolls in: its photo follows its index; kept
        // aside it is hidden.
        reuseItems: true
        // Room after the last card, so that it can scroll to the start.
        rightMargin: root.geometry.endPadding

        NumberAnimation {
            id: scroll
            target: list
            property: "contentX"
            duration: 230
            easing.type: Easing.OutCubic
        }

        delegate: Item {
            id: entry
            required property int index
            ListView.onPooled: entry.visible = false
            ListView.onReused: entry.visible = true
            width: root.geometry.extent
            height: list.height
            // The thumbnail's preview model, when it has one: its picture is the whole card.
            property PreviewViewModel preview: null
            readonly property bool upright: entry.preview !== null && !entry.preview.failed
                                            && (entry.preview.mountedPicture || root.waitingFill.a > 0)

            // Under the card, whose marks (a placeholder's icon and loading bar) go over it.
            KorvelPreviewPicture {
                x: card.x + holder.anchors.margins
                y: card.y + holder.anchors.margins
                width: card.width - 2 * holder.anchors.margins
                height: card.height - 2 * holder.anchors.margins
                visible: entry.upright
                model: entry.preview
                waitingFill: root.waitingFill.a > 0 ? root.waitingFill : "transparent"
            }

            Rectangle {
                id: card
                x: 3
                y: 9
                width: parent.width - 6
                height: parent.height - 18
                radius: 12
                // Drawn by the upright picture while it has one; a clear card makes no node.
                color: entry.upright ? "transparent" : "white"
                border.color: "#1f000000"
                border.width: entry.upright ? 0 : 1
                rotation: KorvelViewRules.fannedStripTilt(entry.index) * 180 / Math.PI
                antialiasing: true

                Item {
                    id: holder
                    anchors.fill: parent
                    anchors.margins: 2
                    // The upright picture is cropped already; the placeholder keeps to the holder.
                    clip: entry.preview === null
                    enabled: false
                    Component.onCompleted: {
                        if (root.thumbnail === null) return
                        const made = root.thumbnail.createObject(holder, { photoIndex: entry.index })
                        if (made === null) return
                        made.photoIndex = Qt.binding(() => entry.index)
                        // Before its size, which starts its first load: the card is decoded at once.
                        const preview = made.model
                        if (preview instanceof PreviewViewModel) {
                            preview.mount = Qt.binding(() => ({ tilt: card.rotation, margin: holder.anchors.margins,
                                                                radius: card.radius, color: "white",
                                                                borderColor: card.border.color, borderWidth: 1 }))
                            entry.preview = preview
                        }
                        made.width = Qt.binding(() => holder.width)
                        made.height = Qt.binding(() => holder.height)
                    }
                }

                Accessible.role: Accessible.Button
                Accessible.name: KorvelViewRules.fannedStripOpenLabel(entry.index, root.count)
                Accessible.onPressAction: if (root.openable) root.open(entry.index)

                activeFocusOnTab: root.openable || activeFocus
                Keys.onReturnPressed: root.open(entry.index)
                Keys.onEnterPressed: root.open(entry.index)
                Keys.onSpacePressed: root.open(entry.index)
                TapHandler {
                    enabled: root.openable
                    onTapped: root.open(entry.index)
                }
            }
        }
    }

    Row {
        anchors.right: parent.right
        spacing: 4

        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: KorvelViewRules.fannedStripLabel(root.current, root.count)
            horizontalAlignment: Text.AlignRight
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
            color: KorvelTheme.mutedForeground
        }
        ToolButton {
            objectName: "fannedStripPrevious"
            text: "\u2039"
            font.pixelSize: 22
            enabled: root.current >= 1
            Accessible.name: "Previous photo"
            ToolTip.text: "Previous photo"
            ToolTip.visible: hovered
            onClicked: root.scrollTo(root.current - 1)
        }
        ToolButton {
            objectName: "fannedStripNext"
            text: "\u203a"
            font.pixelSize: 22
            enabled: root.current + 1 < root.count
            Accessible.name: "Next photo"
            ToolTip.text: "Next photo"
            ToolTip.visible: hovered
            onClicked: root.scrollTo(root.current + 1)
        }
    }
}
