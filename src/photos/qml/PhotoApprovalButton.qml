import QtQuick
import QtQuick.Controls
import Korvel

// The round approve button on a finished photo's top-right corner. `control` is its state.
Item {
    id: root
    property var control: null

    width: 60
    height: 60

    readonly property bool approved: control !== null && control.approved
    readonly property bool active: control !== null && control.enabled

    Accessible.role: Accessible.Button
    Accessible.checkable: true
    Accessible.checked: approved
    Accessible.name: control !== null ? control.accessibleName : ""

    ToolTip.visible: hover.hovered && control !== null
    ToolTip.text: control !== null ? control.tooltip : ""

    HoverHandler { id: hover }

    // The press is the badge's alone (an exclusive grab), so the photo under it opens no preview;
    // the margin covers the circle where it overflows the corner.
    TapHandler {
        enabled: root.active
        gesturePolicy: TapHandler.ReleaseWithinBounds
        margin: 9
        onPressedChanged: root.control.setPressed(pressed)
        onTapped: root.control.activate()
    }

    // The label pill, to the circle's left; it never takes taps.
    Rectangle {
        id: pill
        anchors.right: parent.right
        anchors.rightMargin: 34
        anchors.verticalCenter: circle.verticalCenter
        width: Math.min(130, pillText.implicitWidth + 16)
        height: 24
        radius: 12
        color: KorvelTheme.pillBackground
        opacity: root.control !== null && root.control.labelVisible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: root.control !== null ? root.control.labelFadeDuration : 0 } }
        Text {
            id: pillText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, 114)
            text: root.control !== null ? root.control.label : ""
            color: KorvelTheme.foreground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 8
            elide: Text.ElideNone
        }
    }

    Rectangle {
        id: circle
        width: 30
        height: 30
        radius: 15
        x: parent.width - width + 9
        y: -9
        color: root.approved ? KorvelTheme.accent : KorvelTheme.approvalIdle
        border.color: root.approved ? KorvelTheme.accent : KorvelTheme.approvalRing
        border.width: 2
        scale: root.control !== null && root.control.pressed ? 0.84 : 1
        Behavior on color { ColorAnimation { duration: root.control !== null ? root.control.colourDuration : 0 } }
        Behavior on scale {
            NumberAnimation {
                duration: root.control !== null ? (root.control.pressed ? root.control.pressDuration : root.control.releaseDuration) : 0
                easing.type: root.control !== null && root.control.pressed ? Easing.OutCubic : Easing.OutBack
            }
        }

        // The check mark.
        Canvas {
            anchors.fill: parent
            opacity: root.approved ? 1 : 0
            scale: root.approved ? 1 : 0.6
            Behavior on opacity { NumberAnimation { duration: root.control !== null ? root.control.markDuration : 0 } }
            Behavior on scale { NumberAnimation { duration: root.control !== null ? root.control.markDuration : 0 } }
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = "white"
                ctx.lineWidth = 2.5
                ctx.lineCap = "round"
                ctx.lineJoin = "round"
                ctx.beginPath()
                ctx.moveTo(width * 0.3, height * 0.52)
                ctx.lineTo(width * 0.45, height * 0.66)
                ctx.lineTo(width * 0.71, height * 0.37)
                ctx.stroke()
            }
        }
    }
}
