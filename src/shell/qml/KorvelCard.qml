pragma ComponentBehavior: Bound
import QtQuick

// A card with a thin border and a soft shadow below it, its content clipped to the outline.
// With `tapped` connected through `tappable`, the whole card takes taps.
Item {
    id: root
    default property alias content: inner.data
    property real spacing: 16
    property real verticalSpacing: spacing
    property color fill: "white"
    property color borderColor: "#E8E2DA"
    property real radius: 20
    property real borderWidth: 1
    property bool tappable: false
    signal tapped()

    // A tappable card is reached by Tab and taken by Enter or Space. One that stops taking taps
    // while it holds the focus leaves the Tab chain once the focus moves on: the item with the
    // focus refuses to leave it, and that refused write would keep it in the chain for good.
    activeFocusOnTab: tappable || activeFocus
    Keys.onReturnPressed: (event) => { if (root.tappable) root.tapped(); event.accepted = root.tappable }
    Keys.onEnterPressed: (event) => { if (root.tappable) root.tapped(); event.accepted = root.tappable }
    Keys.onSpacePressed: (event) => { if (root.tappable) root.tapped(); event.accepted = root.tappable }

    implicitWidth: inner.childrenRect.width + 2 * spacing
    implicitHeight: inner.childrenRect.height + 2 * verticalSpacing

    // The shadow is the card's outline 2 px lower. An opaque card hides all of it but the rows
    // about its rounded top and bottom, so only those two bands of it are drawn: a translucent
    // fill under the whole of every card in a grid took the software renderer most of a frame. A
    // card that shows through, or too low for two bands, draws it whole.
    readonly property real shadowBand: Math.ceil(Math.min(radius, width / 2, height / 2)) + 3
    readonly property bool shadowInBands: fill.a === 1 && (borderWidth <= 0 || borderColor.a === 1)
                                          && height >= 2 * shadowBand + 2 && width >= 8
    // Whole rows between the bands, so that every piece's edge falls where its neighbour's does.
    readonly property real shadowMiddle: Math.max(0, Math.floor(height - 2 * shadowBand))
    Item {
        x: -2
        width: root.width + 4
        height: root.shadowInBands ? root.shadowBand : root.height + 2
        clip: root.shadowInBands
        Rectangle {
            x: 2
            y: 2
            width: root.width
            height: root.height
            radius: root.radius
            color: Qt.rgba(0, 0, 0, 0.05)
        }
    }
    Item {
        id: shadowBottom
        visible: root.shadowInBands
        x: -2
        y: root.shadowBand + root.shadowMiddle
        width: root.width + 4
        height: root.height + 4 - y
        clip: true
        Rectangle {
            x: 2
            y: 2 - shadowBottom.y
            width: root.width
            height: root.height
            radius: root.radius
            color: Qt.rgba(0, 0, 0, 0.05)
        }
    }
    // Between the bands, the card's clip can leave one column of the shadow showing at its right
    // edge when the card ends between pixels. It is drawn in pieces of under 90 rows: a taller
    // translucent fill is split across the painter's threads, and waiting for them costs more
    // than the fill.
    Repeater {
        model: root.shadowInBands ? Math.ceil(root.shadowMiddle / 88) : 0
        delegate: Item {
            id: edge
            required property int index
            readonly property real from: root.shadowBand + index * 88
            x: root.width - 2
            y: from
            width: 4
            height: Math.min(88, root.shadowBand + root.shadowMiddle - from)
            clip: true
            Rectangle {
                x: -edge.x
                y: 2 - edge.y
                width: root.width
                height: root.height
                radius: root.radius
                color: Qt.rgba(0, 0, 0, 0.05)
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.fill
        border.color: root.borderColor
        border.width: root.borderWidth
        clip: true
        Item {
            id: inner
            anchors.fill: parent
            anchors.leftMargin: root.spacing
            anchors.rightMargin: root.spacing
            anchors.topMargin: root.verticalSpacing
            anchors.bottomMargin: root.verticalSpacing
        }
    }
    TapHandler {
        enabled: root.tappable
        onTapped: root.tapped()
    }
}
