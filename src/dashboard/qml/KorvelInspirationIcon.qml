import QtQuick

// The inspirations' line icons, drawn: headphones, fitness, spa and hanger.
Canvas {
    id: root
    property string name: ""
    property color ink: "#291955"
    implicitWidth: 24
    implicitHeight: 24
    onNameChanged: requestPaint()
    onInkChanged: requestPaint()
    onWidthChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height) / 24
        ctx.scale(s, s)
        ctx.strokeStyle = root.ink
        ctx.lineWidth = 1.9
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (root.name) {
        case "headphones":
            ctx.moveTo(4.5, 15); ctx.lineTo(4.5, 12)
            ctx.arc(12, 12, 7.5, Math.PI, 0, false)
            ctx.lineTo(19.5, 15)
            ctx.roundedRect(3.5, 13.5, 4, 6.5, 1.5, 1.5)
            ctx.roundedRect(16.5, 13.5, 4, 6.5, 1.5, 1.5)
            break
        case "fitness":
            ctx.moveTo(8, 12); ctx.lineTo(16, 12)
            ctx.roundedRect(5, 7.5, 3, 9, 1, 1)
            ctx.roundedRect(16, 7.5, 3, 9, 1, 1)
            ctx.moveTo(3, 10); ctx.lineTo(3, 14)
            ctx.moveTo(21, 10); ctx.lineTo(21, 14)
            break
        case "spa":
            ctx.moveTo(12, 19)
            ctx.bezierCurveTo(8.5, 16, 8.5, 9, 12, 5)
            ctx.bezierCurveTo(15.5, 9, 15.5, 16, 12, 19)
            ctx.moveTo(12, 19)
            ctx.bezierCurveTo(7, 19, 4, 15.5, 4, 11)
            ctx.bezierCurveTo(6.5, 11.5, 9, 13, 10.2, 15)
            ctx.moveTo(12, 19)
            ctx.bezierCurveTo(17, 19, 20, 15.5, 20, 11)
            ctx.bezierCurveTo(17.5, 11.5, 15, 13, 13.8, 15)
            break
        case "hanger":
            ctx.moveTo(10, 7)
            ctx.bezierCurveTo(10, 4.5, 14, 4.5, 14, 7)
            ctx.bezierCurveTo(14, 8.5, 12, 9, 12, 10.5)
            ctx.lineTo(3.5, 16.5)
            ctx.bezierCurveTo(2.8, 17.1, 3.2, 18, 4, 18)
            ctx.lineTo(20, 18)
            ctx.bezierCurveTo(20.8, 18, 21.2, 17.1, 20.5, 16.5)
            ctx.lineTo(12, 10.5)
            break
        }
        ctx.stroke()
    }
}
