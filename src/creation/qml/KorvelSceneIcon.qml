import QtQuick

// The scenes' line icons, drawn on a 24-unit grid by the subject each scene names: restaurant,
// fitness, sparkles, armchair, desktop, park, pencil, hanger, car-wash, tools, cleaning, paw,
// yard, watch, coffee, luggage, laundry and palette. An unknown subject draws a plain frame.
Canvas {
    id: root
    property string name: ""
    property color ink: "#635E57"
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
        ctx.fillStyle = root.ink
        ctx.lineWidth = 1.9
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (root.name) {
        case "restaurant":  // fork and knife
            ctx.moveTo(7, 3); ctx.lineTo(7, 21)
            ctx.moveTo(4.5, 3); ctx.lineTo(4.5, 8); ctx.bezierCurveTo(4.5, 10, 9.5, 10, 9.5, 8); ctx.lineTo(9.5, 3)
            ctx.moveTo(17, 21); ctx.lineTo(17, 3); ctx.bezierCurveTo(14, 5, 14, 11, 17, 13)
            break
        case "fitness":  // a dumbbell
            ctx.moveTo(8, 12); ctx.lineTo(16, 12)
            ctx.roundedRect(5, 7.5, 3, 9, 1, 1)
            ctx.roundedRect(16, 7.5, 3, 9, 1, 1)
            ctx.moveTo(3, 10); ctx.lineTo(3, 14)
            ctx.moveTo(21, 10); ctx.lineTo(21, 14)
            break
        case "sparkles":
            ctx.moveTo(10, 3); ctx.quadraticCurveTo(10, 10, 3, 10); ctx.quadraticCurveTo(10, 10, 10, 17)
            ctx.quadraticCurveTo(10, 10, 17, 10); ctx.quadraticCurveTo(10, 10, 10, 3)
            ctx.moveTo(18, 14); ctx.quadraticCurveTo(18, 18, 14, 18); ctx.quadraticCurveTo(18, 18, 18, 22)
            ctx.quadraticCurveTo(18, 18, 22, 18); ctx.quadraticCurveTo(18, 18, 18, 14)
            break
        case "armchair":
            ctx.moveTo(6, 11); ctx.lineTo(6, 7); ctx.quadraticCurveTo(6, 5, 8, 5); ctx.lineTo(16, 5)
            ctx.quadraticCurveTo(18, 5, 18, 7); ctx.lineTo(18, 11)
            ctx.roundedRect(3, 11, 3.5, 6, 1.5, 1.5)
            ctx.roundedRect(17.5, 11, 3.5, 6, 1.5, 1.5)
            ctx.moveTo(6.5, 14); ctx.lineTo(17.5, 14)
            ctx.moveTo(6, 17); ctx.lineTo(6, 20); ctx.moveTo(18, 17); ctx.lineTo(18, 20)
            break
        case "desktop":  // a monitor on its stand
            ctx.roundedRect(3, 4, 18, 12, 1.5, 1.5)
            ctx.moveTo(12, 16); ctx.lineTo(12, 20)
            ctx.moveTo(8, 20); ctx.lineTo(16, 20)
            break
        case "park":  // a tree
            ctx.moveTo(12, 21); ctx.lineTo(12, 14)
            ctx.moveTo(12, 3); ctx.lineTo(18.5, 14); ctx.lineTo(5.5, 14); ctx.closePath()
            ctx.moveTo(8, 21); ctx.lineTo(16, 21)
            break
        case "pencil":
            ctx.moveTo(4, 20); ctx.lineTo(5, 15.5); ctx.lineTo(15.5, 5); ctx.lineTo(19, 8.5); ctx.lineTo(8.5, 19); ctx.closePath()
            ctx.moveTo(13, 7.5); ctx.lineTo(16.5, 11)
            break
        case "hanger":
            ctx.moveTo(10, 7); ctx.bezierCurveTo(10, 4, 14, 4, 14, 7); ctx.bezierCurveTo(14, 9, 12, 9, 12, 11)
            ctx.lineTo(3.5, 17); ctx.quadraticCurveTo(2.8, 18.5, 4.5, 18.5); ctx.lineTo(19.5, 18.5)
            ctx.quadraticCurveTo(21.2, 18.5, 20.5, 17); ctx.lineTo(12, 11)
            break
        case "car-wash":  // a car under drops
            ctx.moveTo(4, 17); ctx.lineTo(4, 14); ctx.lineTo(6, 10.5); ctx.lineTo(18, 10.5); ctx.lineTo(20, 14)
            ctx.lineTo(20, 17); ctx.closePath()
            ctx.moveTo(6.5, 17); ctx.lineTo(6.5, 19.5); ctx.moveTo(17.5, 17); ctx.lineTo(17.5, 19.5)
            ctx.moveTo(8, 3.5); ctx.lineTo(8, 6); ctx.moveTo(12, 3.5); ctx.lineTo(12, 6); ctx.moveTo(16, 3.5); ctx.lineTo(16, 6)
            break
        case "tools":  // a wrench
            ctx.moveTo(14.5, 9.5); ctx.lineTo(4.5, 19.5)
            ctx.moveTo(14.5, 9.5); ctx.arc(16.5, 7.5, 4, Math.PI * 0.75, Math.PI * 2.25, false)
            ctx.moveTo(16.5, 7.5); ctx.lineTo(19.5, 4.5)
            break
        case "cleaning":  // a spray bottle
            ctx.moveTo(8, 21); ctx.lineTo(8, 12); ctx.lineTo(10, 9); ctx.lineTo(14, 9); ctx.lineTo(16, 12); ctx.lineTo(16, 21); ctx.closePath()
            ctx.moveTo(10.5, 9); ctx.lineTo(10.5, 5); ctx.lineTo(16, 5); ctx.lineTo(17.5, 7)
            ctx.moveTo(19, 4); ctx.lineTo(21, 3); ctx.moveTo(19.5, 6.5); ctx.lineTo(21.5, 7)
            break
        case "paw":
            ctx.moveTo(12, 13); ctx.bezierCurveTo(7, 13, 6, 19.5, 9, 19.5); ctx.bezierCurveTo(10.5, 19.5, 11, 18.5, 12, 18.5)
            ctx.bezierCurveTo(13, 18.5, 13.5, 19.5, 15, 19.5); ctx.bezierCurveTo(18, 19.5, 17, 13, 12, 13)
            ctx.moveTo(9.5, 7.5); ctx.arc(8, 7.5, 1.5, 0, Math.PI * 2)
            ctx.moveTo(17.5, 7.5); ctx.arc(16, 7.5, 1.5, 0, Math.PI * 2)
            ctx.moveTo(6, 11.5); ctx.arc(4.5, 11.5, 1.5, 0, Math.PI * 2)
            ctx.moveTo(21, 11.5); ctx.arc(19.5, 11.5, 1.5, 0, Math.PI * 2)
            break
        case "yard":  // a sprout
            ctx.moveTo(12, 21); ctx.lineTo(12, 11)
            ctx.moveTo(12, 13); ctx.bezierCurveTo(12, 8, 8, 6, 4, 6); ctx.bezierCurveTo(4, 10, 7, 13, 12, 13)
            ctx.moveTo(12, 11); ctx.bezierCurveTo(12, 6, 15, 3.5, 20, 3.5); ctx.bezierCurveTo(20, 8, 17, 11, 12, 11)
            ctx.moveTo(7, 21); ctx.lineTo(17, 21)
            break
        case "watch":
            ctx.arc(12, 12, 5, 0, Math.PI * 2)
            ctx.moveTo(12, 9.5); ctx.lineTo(12, 12); ctx.lineTo(13.8, 13.2)
            ctx.moveTo(9, 8); ctx.lineTo(9.5, 3); ctx.lineTo(14.5, 3); ctx.lineTo(15, 8)
            ctx.moveTo(9, 16); ctx.lineTo(9.5, 21); ctx.lineTo(14.5, 21); ctx.lineTo(15, 16)
            break
        case "coffee":  // a cup with its handle and steam
            ctx.moveTo(4, 10); ctx.lineTo(16, 10); ctx.lineTo(16, 16); ctx.quadraticCurveTo(16, 20, 12, 20)
            ctx.lineTo(8, 20); ctx.quadraticCurveTo(4, 20, 4, 16); ctx.closePath()
            ctx.moveTo(16, 11.5); ctx.bezierCurveTo(21, 11.5, 21, 16.5, 16, 16.5)
            ctx.moveTo(8, 3.5); ctx.quadraticCurveTo(6.5, 5.5, 8, 7.5); ctx.moveTo(12, 3.5); ctx.quadraticCurveTo(10.5, 5.5, 12, 7.5)
            break
        case "luggage":  // a suitcase
            ctx.roundedRect(6, 7, 12, 13, 2, 2)
            ctx.moveTo(9.5, 7); ctx.lineTo(9.5, 4); ctx.lineTo(14.5, 4); ctx.lineTo(14.5, 7)
            ctx.moveTo(10, 10); ctx.lineTo(10, 17); ctx.moveTo(14, 10); ctx.lineTo(14, 17)
            ctx.moveTo(8.5, 20); ctx.lineTo(8.5, 21.5); ctx.moveTo(15.5, 20); ctx.lineTo(15.5, 21.5)
            break
        case "laundry":  // a washing machine
            ctx.roundedRect(4.5, 3, 15, 18, 2, 2)
            ctx.moveTo(4.5, 7); ctx.lineTo(19.5, 7)
            ctx.moveTo(16.5, 14); ctx.arc(12, 14, 4.5, 0, Math.PI * 2)
            ctx.moveTo(7.5, 5); ctx.lineTo(8.5, 5)
            break
        case "palette":
            ctx.moveTo(12, 3.5); ctx.bezierCurveTo(6.5, 3.5, 3, 7.5, 3, 12); ctx.bezierCurveTo(3, 17, 7, 20.5, 12, 20.5)
            ctx.bezierCurveTo(13.5, 20.5, 14, 19.5, 13.2, 18.2); ctx.bezierCurveTo(12.5, 17, 13.2, 15.5, 14.8, 15.5)
            ctx.lineTo(17, 15.5); ctx.bezierCurveTo(19.5, 15.5, 21, 14, 21, 11.5); ctx.bezierCurveTo(21, 7, 17, 3.5, 12, 3.5)
            ctx.stroke(); ctx.beginPath()
            ctx.arc(7.5, 11.5, 1.2, 0, Math.PI * 2); ctx.moveTo(11.2, 7.5); ctx.arc(10, 7.5, 1.2, 0, Math.PI * 2)
            ctx.moveTo(16.2, 8.5); ctx.arc(15, 8.5, 1.2, 0, Math.PI * 2)
            ctx.fill()
            return
        default:
            ctx.roundedRect(4, 4, 16, 16, 3, 3)
            break
        }
        ctx.stroke()
    }
}
