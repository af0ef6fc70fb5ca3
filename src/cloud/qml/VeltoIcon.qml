import QtQuick
import Korvel

// The page icons of the entry screens, drawn in the accent colour.
Canvas {
    id: root
    property string name: ""
    property color ink: VeltoRules.accent
    implicitWidth: 30
    implicitHeight: 30
    onNameChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height) / 24
        ctx.scale(s, s)
        ctx.strokeStyle = root.ink
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (root.name) {
        case "privacy":
            ctx.moveTo(12, 2); ctx.lineTo(20, 5); ctx.lineTo(20, 11)
            ctx.quadraticCurveTo(20, 18, 12, 22); ctx.quadraticCurveTo(4, 18, 4, 11)
            ctx.lineTo(4, 5); ctx.closePath()
            ctx.moveTo(8.5, 12); ctx.lineTo(11, 14.5); ctx.lineTo(15.5, 9.5)
            break
        case "clock":
            ctx.arc(12, 12, 9, 0, Math.PI * 2); ctx.moveTo(12, 7); ctx.lineTo(12, 12); ctx.lineTo(15.5, 14)
            break
        case "mail":
            ctx.rect(3, 5, 18, 14); ctx.moveTo(3, 6); ctx.lineTo(12, 13); ctx.lineTo(21, 6)
            break
        case "lock":
            ctx.rect(5, 10, 14, 11); ctx.moveTo(8, 10); ctx.lineTo(8, 7)
            ctx.arc(12, 7, 4, Math.PI, 0); ctx.lineTo(16, 10)
            break
        }
        ctx.stroke()
    }
}
