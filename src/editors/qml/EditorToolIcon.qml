import QtQuick
import Korvel

// The classic editor's line icons, drawn at any size in one colour.
Canvas {
    id: root
    property string name: ""
    property color ink: KorvelTheme.foreground
    implicitWidth: 22
    implicitHeight: 22
    onNameChanged: requestPaint()
    onInkChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height) / 24
        ctx.scale(s, s)
        ctx.strokeStyle = root.ink
        ctx.fillStyle = root.ink
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        const line = (pts) => { ctx.beginPath(); ctx.moveTo(pts[0], pts[1]); for (let i = 2; i < pts.length; i += 2) ctx.lineTo(pts[i], pts[i + 1]); ctx.stroke() }
        const arc = (x, y, r, a, b, ccw) => { ctx.beginPath(); ctx.arc(x, y, r, a, b, ccw); ctx.stroke() }
        const letter = (t, x, y, size) => { ctx.font = "bold " + size + "px sans-serif"; ctx.fillText(t, x, y) }
        switch (root.name) {
        case "larger": letter("A", 2, 19, 17); line([17, 5, 17, 13]); line([13, 9, 21, 9]); break
        case "smaller": letter("A", 2, 19, 17); line([13, 9, 21, 9]); break
        case "thicker": ctx.lineWidth = 4; line([4, 20, 20, 4]); ctx.lineWidth = 2; line([13, 4, 20, 4, 20, 11]); break
        case "thinner": ctx.lineWidth = 1.2; line([4, 20, 20, 4]); line([13, 4, 20, 4, 20, 11]); break
        case "rotate": arc(12, 13, 7, -Math.PI * 0.15, Math.PI * 1.4, false); line([16, 3, 18.5, 7.5, 13.5, 8.5]); break
        case "center": arc(12, 12, 6, 0, Math.PI * 2, false); line([12, 2, 12, 6]); line([12, 18, 12, 22]); line([2, 12, 6, 12]); line([18, 12, 22, 12]); break
        case "undo": arc(13, 14, 7, Math.PI * 1.2, Math.PI * 0.5, false); line([4, 6, 6.5, 10.5, 11, 8.5]); break
        case "redo": arc(11, 14, 7, Math.PI * 1.8, Math.PI * 0.5, true); line([20, 6, 17.5, 10.5, 13, 8.5]); break
        case "details": line([4, 7, 20, 7]); line([4, 17, 20, 17]); arc(9, 7, 2.5, 0, Math.PI * 2, false); arc(15, 17, 2.5, 0, Math.PI * 2, false); break
        case "delete": line([4, 6, 20, 6]); line([9, 6, 9, 3, 15, 3, 15, 6]); line([6, 6, 7, 21, 17, 21, 18, 6]); line([10, 10, 10, 17]); line([14, 10, 14, 17]); break
        case "close": line([5, 5, 19, 19]); line([19, 5, 5, 19]); break
        case "back": line([15, 4, 7, 12, 15, 20]); break
        case "expand": line([4, 9, 4, 4, 9, 4]); line([15, 4, 20, 4, 20, 9]); line([20, 15, 20, 20, 15, 20]); line([9, 20, 4, 20, 4, 15]); break
        case "collapse": line([9, 4, 9, 9, 4, 9]); line([20, 9, 15, 9, 15, 4]); line([15, 20, 15, 15, 20, 15]); line([4, 15, 9, 15, 9, 20]); break
        case "preview": ctx.beginPath(); ctx.moveTo(2, 12); ctx.quadraticCurveTo(12, 2, 22, 12); ctx.quadraticCurveTo(12, 22, 2, 12); ctx.stroke(); arc(12, 12, 3, 0, Math.PI * 2, false); break
        case "controls": line([4, 20, 8, 19, 19, 8, 16, 5, 5, 16, 4, 20]); break
        case "zoomIn": arc(10, 10, 6, 0, Math.PI * 2, false); line([15, 15, 21, 21]); line([7, 10, 13, 10]); line([10, 7, 10, 13]); break
        case "zoomOut": arc(10, 10, 6, 0, Math.PI * 2, false); line([15, 15, 21, 21]); line([7, 10, 13, 10]); break
        case "pan": line([12, 3, 12, 21]); line([3, 12, 21, 12]); line([9, 6, 12, 3, 15, 6]); line([9, 18, 12, 21, 15, 18]); line([6, 9, 3, 12, 6, 15]); line([18, 9, 21, 12, 18, 15]); break
        case "fit": ctx.strokeRect(6, 3, 12, 18); break
        }
    }
}
