import QtQuick
import Korvel

// The small indeterminate progress ring of the loading line: 18 square, violet, stroke 2.2.
Item {
    id: root
    property color ink: KorvelTheme.primary
    property real stroke: 2.2
    implicitWidth: 18
    implicitHeight: 18

    Canvas {
        id: ring
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = Math.min(width, height) / 2 - root.stroke / 2
            ctx.strokeStyle = root.ink
            ctx.lineWidth = root.stroke
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, Math.PI * 0.95)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            // Only while it can be seen: a covered page or a hidden window draws no frames for it.
            running: root.visible && !root.KorvelCover.covered && !VeltoRules.reducedMotion
        }
    }
}
