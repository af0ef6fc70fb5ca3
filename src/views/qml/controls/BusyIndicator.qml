import QtQuick
import QtQuick.Templates as T
import Korvel

// A spinning arc in the primary colour.
T.BusyIndicator {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 4
    contentItem: Item {
        implicitWidth: 32
        implicitHeight: 32
        opacity: control.running ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { OpacityAnimator { duration: 200 } }
        Canvas {
            anchors.fill: parent
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const r = Math.min(width, height) / 2 - 2.5
                ctx.lineWidth = 3
                ctx.lineCap = "round"
                ctx.strokeStyle = KorvelTheme.primaryContainer
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
                ctx.stroke()
                ctx.strokeStyle = KorvelTheme.primary
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, Math.PI / 3)
                ctx.stroke()
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: control.running && control.visible && !control.KorvelCover.covered
            }
        }
    }
}
