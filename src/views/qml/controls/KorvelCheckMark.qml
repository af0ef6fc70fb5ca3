import QtQuick
import Korvel

// The box of a check box or check row, with its tick or dash.
Rectangle {
    id: box
    property int state: Qt.Unchecked
    property bool focused: false
    implicitWidth: 22
    implicitHeight: 22
    radius: 7
    color: box.state !== Qt.Unchecked ? (box.enabled ? KorvelTheme.primary : "#E6E0F2") : KorvelTheme.surfaceContainerLowest
    border.width: box.focused ? 2 : box.state !== Qt.Unchecked ? 0 : 1.5
    border.color: box.focused ? KorvelTheme.secondary : KorvelTheme.outline
    Canvas {
        anchors.fill: parent
        visible: box.state !== Qt.Unchecked
        property int mark: box.state
        onMarkChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = "white"
            ctx.lineWidth = 2.2
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            ctx.beginPath()
            if (box.state === Qt.PartiallyChecked) {
                ctx.moveTo(width * 0.28, height * 0.5)
                ctx.lineTo(width * 0.72, height * 0.5)
            } else {
                ctx.moveTo(width * 0.26, height * 0.52)
                ctx.lineTo(width * 0.44, height * 0.7)
                ctx.lineTo(width * 0.75, height * 0.32)
            }
            ctx.stroke()
        }
    }
}
