import QtQuick
import QtQuick.Templates as T
import Korvel

// A list row with a check box at its end.
T.CheckDelegate {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding, implicitIndicatorHeight + topPadding + bottomPadding)
    padding: 12
    spacing: 12
    font.family: KorvelTheme.fontFamily
    font.pixelSize: 14
    hoverEnabled: true

    indicator: KorvelCheckMark {
        x: control.mirrored ? control.leftPadding : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        state: control.checkState
        focused: control.visualFocus
        enabled: control.enabled
    }
    contentItem: Text {
        rightPadding: !control.mirrored ? control.indicator.width + control.spacing : 0
        leftPadding: control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: KorvelTheme.onSurface
        opacity: control.enabled ? 1 : 0.5
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        implicitWidth: 100
        implicitHeight: 44
        radius: 12
        color: control.down ? KorvelTheme.primaryContainerPressed : control.hovered || control.highlighted ? KorvelTheme.secondaryContainer : "transparent"
    }
}
