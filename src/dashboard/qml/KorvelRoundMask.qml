import QtQuick

// Paints `outside` over the corners of its square, so that a picture under it shows as a circle.
Canvas {
    id: root
    property color outside: "white"
    onOutsideChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.fillStyle = root.outside
        ctx.beginPath()
        ctx.rect(0, 0, width, height)
        ctx.arc(width / 2, height / 2, Math.min(width, height) / 2, 0, 2 * Math.PI, true)
        ctx.fill()
    }
}
