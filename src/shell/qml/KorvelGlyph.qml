import QtQuick

// The toast's and notice's small icons, drawn: bolt, check_circle, error_outline, warning,
// expand_more and close.
Canvas {
    id: root
    property string name: ""
    property color ink: "#291955"
    implicitWidth: 16
    implicitHeight: 16
    onNameChanged: requestPaint()
    onInkChanged: requestPaint()
    onWidthChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height) / 24
        ctx.scale(s, s)
        ctx.strokeStyle = root.ink
        ctx.fillStyle = root.ink
        ctx.lineWidth = 2.2
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (root.name) {
        case "bolt":
            ctx.moveTo(13.5, 2); ctx.lineTo(5, 13.5); ctx.lineTo(11.5, 13.5)
            ctx.lineTo(10.5, 22); ctx.lineTo(19, 10.5); ctx.lineTo(12.5, 10.5); ctx.closePath()
            ctx.fill()
            return
        case "check_circle":
            ctx.arc(12, 12, 9, 0, Math.PI * 2)
            ctx.moveTo(8, 12.3); ctx.lineTo(10.8, 15); ctx.lineTo(16, 9.3)
            break
        case "error_outline":
            ctx.arc(12, 12, 9, 0, Math.PI * 2)
            ctx.moveTo(12, 7.5); ctx.lineTo(12, 12.8)
            ctx.moveTo(12, 16.4); ctx.lineTo(12, 16.5)
            break
        case "warning":
            ctx.moveTo(12, 3.5); ctx.lineTo(21.5, 20); ctx.lineTo(2.5, 20); ctx.closePath()
            ctx.moveTo(12, 9.5); ctx.lineTo(12, 14)
            ctx.moveTo(12, 17); ctx.lineTo(12, 17.1)
            break
        case "expand_more":
            ctx.moveTo(7, 10); ctx.lineTo(12, 15); ctx.lineTo(17, 10)
            break
        case "close":
            ctx.moveTo(7, 7); ctx.lineTo(17, 17)
            ctx.moveTo(17, 7); ctx.lineTo(7, 17)
            break
        default:
            return
        }
        ctx.stroke()
    }
}
