import QtQuick

// The navigation's line icons, drawn: home, carousel, plus, film, inbox, person, back,
// chevron_left, chevron_right, fullscreen, tune, queue, download_done, server, laptop, devices,
// refresh, sync and content_copy, and the pills' sparkle (auto_awesome), check_circle, text_fields, receipt and image.
// A filled variant draws the same outline heavier.
Canvas {
    id: root
    property string name: ""
    property color ink: "#291955"
    property bool filled: false
    implicitWidth: 24
    implicitHeight: 24
    onNameChanged: requestPaint()
    onInkChanged: requestPaint()
    onFilledChanged: requestPaint()
    onWidthChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const s = Math.min(width, height) / 24
        ctx.scale(s, s)
        ctx.strokeStyle = root.ink
        ctx.fillStyle = root.ink
        ctx.lineWidth = root.filled ? 2.6 : 1.9
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        switch (root.name) {
        case "home":
            ctx.moveTo(4, 11); ctx.lineTo(12, 4); ctx.lineTo(20, 11)
            ctx.moveTo(6, 9.5); ctx.lineTo(6, 20); ctx.lineTo(18, 20); ctx.lineTo(18, 9.5)
            break
        case "carousel":
            ctx.rect(7, 5, 10, 14)
            ctx.moveTo(3.5, 7); ctx.lineTo(3.5, 17)
            ctx.moveTo(20.5, 7); ctx.lineTo(20.5, 17)
            break
        case "content_copy":
            ctx.roundedRect(8.5, 8.5, 11, 12, 2, 2)
            ctx.moveTo(5.5, 15.5); ctx.lineTo(5.5, 5.5); ctx.quadraticCurveTo(5.5, 3.5, 7.5, 3.5); ctx.lineTo(14.5, 3.5)
            break
        case "plus":
            ctx.moveTo(12, 5); ctx.lineTo(12, 19)
            ctx.moveTo(5, 12); ctx.lineTo(19, 12)
            break
        case "film":
            ctx.rect(4, 5, 16, 14)
            ctx.moveTo(8, 5); ctx.lineTo(8, 19)
            ctx.moveTo(16, 5); ctx.lineTo(16, 19)
            ctx.moveTo(4, 12); ctx.lineTo(20, 12)
            break
        case "inbox":
            ctx.moveTo(4, 13); ctx.lineTo(6.5, 5); ctx.lineTo(17.5, 5); ctx.lineTo(20, 13)
            ctx.lineTo(20, 19); ctx.lineTo(4, 19); ctx.closePath()
            ctx.moveTo(4, 13); ctx.lineTo(9, 13); ctx.lineTo(10, 15.5); ctx.lineTo(14, 15.5); ctx.lineTo(15, 13); ctx.lineTo(20, 13)
            break
        case "person":
            ctx.arc(12, 8.5, 3.6, 0, Math.PI * 2)
            ctx.moveTo(5, 20); ctx.bezierCurveTo(5, 14.5, 19, 14.5, 19, 20)
            break
        case "back":
        case "chevron_left":
            ctx.moveTo(14.5, 6); ctx.lineTo(8.5, 12); ctx.lineTo(14.5, 18)
            if (root.name === "back") { ctx.moveTo(9, 12); ctx.lineTo(19, 12) }
            break
        case "chevron_right":
            ctx.moveTo(9.5, 6); ctx.lineTo(15.5, 12); ctx.lineTo(9.5, 18)
            break
        case "fullscreen":
            ctx.moveTo(5, 9); ctx.lineTo(5, 5); ctx.lineTo(9, 5)
            ctx.moveTo(15, 5); ctx.lineTo(19, 5); ctx.lineTo(19, 9)
            ctx.moveTo(19, 15); ctx.lineTo(19, 19); ctx.lineTo(15, 19)
            ctx.moveTo(9, 19); ctx.lineTo(5, 19); ctx.lineTo(5, 15)
            break
        case "tune":
            ctx.moveTo(4, 7); ctx.lineTo(20, 7); ctx.moveTo(4, 12); ctx.lineTo(20, 12); ctx.moveTo(4, 17); ctx.lineTo(20, 17)
            ctx.stroke(); ctx.beginPath()
            ctx.arc(9, 7, 2, 0, Math.PI * 2); ctx.moveTo(17, 12); ctx.arc(15, 12, 2, 0, Math.PI * 2)
            ctx.moveTo(9, 17); ctx.arc(7, 17, 2, 0, Math.PI * 2)
            ctx.fill()
            return
        case "queue":
            ctx.rect(4, 4, 12, 12)
            ctx.moveTo(8, 20); ctx.lineTo(20, 20); ctx.lineTo(20, 8)
            break
        case "download_done":
            ctx.moveTo(6, 11); ctx.lineTo(10, 15); ctx.lineTo(18, 6)
            ctx.moveTo(5, 19.5); ctx.lineTo(19, 19.5)
            break
        case "server":
            ctx.rect(4, 4, 16, 6.5); ctx.rect(4, 13.5, 16, 6.5)
            ctx.moveTo(7.5, 7.2); ctx.lineTo(8, 7.2); ctx.moveTo(7.5, 16.8); ctx.lineTo(8, 16.8)
            break
        case "laptop":
            ctx.rect(5, 5, 14, 10)
            ctx.moveTo(2.5, 19); ctx.lineTo(21.5, 19)
            break
        case "devices":
            ctx.rect(3, 5, 12, 10)
            ctx.rect(16.5, 8, 5, 11)
            ctx.moveTo(2, 19); ctx.lineTo(14, 19)
            break
        case "refresh":
        case "sync":
            ctx.arc(12, 12, 7, -Math.PI * 0.1, Math.PI * 1.45)
            ctx.moveTo(19, 5.5); ctx.lineTo(19, 10.5); ctx.lineTo(14, 10.5)
            break
        case "sparkle":
        case "auto_awesome":
            // A four-pointed star with a small one beside it, filled.
            ctx.moveTo(10, 3); ctx.quadraticCurveTo(11, 10, 17, 11); ctx.quadraticCurveTo(11, 12, 10, 19)
            ctx.quadraticCurveTo(9, 12, 3, 11); ctx.quadraticCurveTo(9, 10, 10, 3)
            ctx.moveTo(18, 3); ctx.quadraticCurveTo(18.4, 5.6, 21, 6); ctx.quadraticCurveTo(18.4, 6.4, 18, 9)
            ctx.quadraticCurveTo(17.6, 6.4, 15, 6); ctx.quadraticCurveTo(17.6, 5.6, 18, 3)
            ctx.fill()
            return
        case "check_circle":
            ctx.arc(12, 12, 8.5, 0, Math.PI * 2)
            ctx.moveTo(8, 12.3); ctx.lineTo(10.8, 15); ctx.lineTo(16, 9.2)
            break
        case "text_fields":
            ctx.moveTo(3, 6); ctx.lineTo(14, 6); ctx.moveTo(8.5, 6); ctx.lineTo(8.5, 19)
            ctx.moveTo(13, 12); ctx.lineTo(21, 12); ctx.moveTo(17, 12); ctx.lineTo(17, 19)
            break
        case "image":
            // A photo frame with a sun and a hill.
            ctx.roundedRect(3.5, 4.5, 17, 15, 2.5, 2.5)
            ctx.moveTo(4.5, 17.5); ctx.lineTo(10, 11.5); ctx.lineTo(14, 15.5); ctx.lineTo(16, 13.5); ctx.lineTo(19.5, 17)
            ctx.moveTo(17.2, 8.5); ctx.arc(15.8, 8.5, 1.4, 0, Math.PI * 2)
            break
        case "receipt":
            ctx.moveTo(6, 3); ctx.lineTo(18, 3); ctx.lineTo(18, 21); ctx.lineTo(15, 19); ctx.lineTo(12, 21)
            ctx.lineTo(9, 19); ctx.lineTo(6, 21); ctx.closePath()
            ctx.moveTo(9, 8); ctx.lineTo(15, 8); ctx.moveTo(9, 12); ctx.lineTo(15, 12)
            break
        default:
            return
        }
        ctx.stroke()
    }
}
