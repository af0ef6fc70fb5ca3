import QtQuick
import Korvel

// The drop-in pill of the toast and the floating notice, over the whole window: the scrim behind
// it and the pill at the top centre. `t` is the entrance (0 out of sight, 1 in place); the owner
// runs it and says whether it is entering or leaving.
Item {
    id: root
    property real t: 1
    property bool entering: true
    property real dragOffset: 0
    property bool holding: false
    property bool elevated: false
    property real topClearance: 0
    property real maxWidth: 360
    // The width the content asks for; the pill takes at most the width its rule allows.
    property real contentWidth: 100000
    property bool reducedMotion: false
    // The pill itself, for the owner's input handling.
    readonly property Item pill: pill
    default property alias content: body.data
    signal scrimTapped()

    readonly property int fade: reducedMotion ? 0 : 220

    Rectangle {
        id: scrim
        objectName: "pillScrim"
        anchors.fill: parent
        color: "#291955"
        opacity: root.t <= 0 ? 0 : root.holding ? 0.24 : root.elevated ? 0.16 : 0
        Behavior on opacity { NumberAnimation { duration: root.fade } }
        MouseArea {
            anchors.fill: parent
            enabled: root.elevated
            onClicked: root.scrimTapped()
        }
    }

    Item {
        id: pill
        objectName: "pill"
        width: Math.max(168, Math.min(KorvelPillMotion.width(root.maxWidth, root.width), root.contentWidth))
        height: body.childrenRect.height
        Behavior on height {
            NumberAnimation {
                duration: root.reducedMotion ? 0 : 250
                easing.type: Easing.Bezier
                easing.bezierCurve: [0.22, 1.0, 0.36, 1.0, 1, 1]
            }
        }
        x: (root.width - width) / 2
        y: 8 + root.topClearance
        opacity: KorvelPillMotion.opacity(root.t, root.entering, root.reducedMotion)
        visible: root.t > 0
        transform: [
            Scale {
                origin.x: pill.width / 2
                origin.y: 0
                xScale: pill.pose
                yScale: pill.pose
            },
            Translate { y: KorvelPillMotion.shift(root.t, root.entering, root.reducedMotion) + root.dragOffset }
        ]
        property real hold: root.holding ? 1.04 : 1
        Behavior on hold { NumberAnimation { duration: root.reducedMotion ? 0 : 180; easing.type: Easing.OutCubic } }
        readonly property real pose: hold * KorvelPillMotion.scale(root.t, root.entering, root.reducedMotion)

        // A soft shadow, stronger while held, under a frosted white card.
        component Shade: Rectangle {
            property int step: 1
            property bool strong: false
            property real baseRadius: 0
            property real baseWidth: 0
            property real baseHeight: 0
            x: -step * 1.5
            y: step * (strong ? 2.2 : 1.4)
            width: baseWidth + step * 3
            height: baseHeight + step * 1.5
            radius: baseRadius + step * 1.5
            color: "#291955"
            opacity: strong ? 0.07 : 0.045
        }
        Shade { step: 1; strong: root.holding; baseRadius: card.radius; baseWidth: pill.width; baseHeight: pill.height }
        Shade { step: 2; strong: root.holding; baseRadius: card.radius; baseWidth: pill.width; baseHeight: pill.height }
        Shade { step: 3; strong: root.holding; baseRadius: card.radius; baseWidth: pill.width; baseHeight: pill.height }
        Shade { step: 4; strong: root.holding; baseRadius: card.radius; baseWidth: pill.width; baseHeight: pill.height }
        Rectangle {
            id: card
            anchors.fill: parent
            radius: Math.min(height / 2, 26)
            color: KorvelTheme.frostedCard
            border.width: root.holding ? 1.5 : 1
            border.color: root.holding ? KorvelTheme.primary : KorvelTheme.frostedBorder
        }
        Item {
            id: body
            width: pill.width
            height: childrenRect.height
        }
    }
}
