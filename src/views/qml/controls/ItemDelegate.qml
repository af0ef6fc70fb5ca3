import QtQuick
import QtQuick.Templates as T
import Korvel

// A plain list row: text on the page, a soft fill on hover, press and highlight.
T.ItemDelegate {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 12
    spacing: 8
    font.family: KorvelTheme.fontFamily
    font.pixelSize: 14
    hoverEnabled: true
    icon.width: 20
    icon.height: 20
    icon.color: KorvelTheme.onSurface

    contentItem: KorvelControlLabel {
        control: control
        alignment: Qt.AlignLeft
        color: control.highlighted ? KorvelTheme.onPrimaryContainer : KorvelTheme.onSurface
        opacity: control.enabled ? 1 : 0.5
    }
    background: Rectangle {
        implicitWidth: 100
        implicitHeight: 44
        radius: 12
        color: control.down ? KorvelTheme.primaryContainerPressed : control.highlighted ? KorvelTheme.primaryContainer : control.hovered || control.visualFocus ? KorvelTheme.secondaryContainer : "transparent"
    }
}
