import QtQuick
import QtQuick.Templates as T
import Korvel

// An on/off switch: a primary track with a white knob when on, a warm grey one when off.
T.Switch {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding, implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 6
    spacing: 10
    font.family: KorvelTheme.fontFamily
    font.pixelSize: 14
    hoverEnabled: true

    indicator: Rectangle {
        implicitWidth: 46
        implicitHeight: 28
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding) : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? (control.enabled ? KorvelTheme.primary : "#E6E0F2") : KorvelTheme.surfaceContainerHigh
        border.width: control.visualFocus ? 2 : control.checked ? 0 : 1
        border.color: control.visualFocus ? KorvelTheme.secondary : KorvelTheme.outline
        Behavior on color { ColorAnimation { duration: 120 } }
        Rectangle {
            width: 22
            height: 22
            radius: 11
            y: 3
            x: control.checked ? parent.width - width - 3 : 3
            color: "white"
            border.width: control.checked ? 0 : 1
            border.color: KorvelTheme.outline
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
        }
    }
    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: KorvelTheme.onSurface
        opacity: control.enabled ? 1 : 0.5
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
