import QtQuick
import Korvel

// The product symbol: an aperture of six blades on a violet disc, drawn at any size.
Canvas {
    id: root
    property real size: 48
    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Korvel"
    onSizeChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const r = size / 2
        ctx.translate(r, r)
        const disc = ctx.createLinearGradient(-r, -r, r, r)
        disc.addColorStop(0, "#8b5cf6")
        disc.addColorStop(1, "#5b21b6")
        ctx.fillStyle = disc
        ctx.beginPath()
        ctx.arc(0, 0, r, 0, Math.PI * 2)
        ctx.fill()
        const colours = ["#f5f3ff", "#ddd6fe", "#c4b5fd", "#ede9fe", "#d8ccff", "#ffffff"]
        const outer = r * 0.72
        const inner = r * 0.26
        for (let i = 0; i < 6; ++i) {
            const a = i * Math.PI / 3
            const b = a + Math.PI / 3
            ctx.fillStyle = colours[i]
            ctx.beginPath()
            ctx.moveTo(Math.cos(a) * outer, Math.sin(a) * outer)
            ctx.lineTo(Math.cos(b) * outer, Math.sin(b) * outer)
            ctx.lineTo(Math.cos(b + 0.5) * inner, Math.sin(b + 0.5) * inner)
            ctx.lineTo(Math.cos(a + 0.5) * inner, Math.sin(a + 0.5) * inner)
            ctx.closePath()
            ctx.fill()
        }
    }
}
