import QtQuick
import QtQuick.Templates as T
import Korvel

// An icon or short-text button without a frame; a soft fill shows hover, press and focus.
T.ToolButton {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    spacing: 6
    font.family: KorvelTheme.fontFamily
    font.pixelSize: 14
    font.weight: Font.DemiBold
    icon.width: 20
    icon.height: 20
    readonly property color ink: control.enabled ? (control.checked ? KorvelTheme.primary : KorvelTheme.onSurface) : KorvelTheme.onSurfaceVariant
    icon.color: ink
    hoverEnabled: true
    // Enter activates the focused button, as Space does.
    Keys.onReturnPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }

    contentItem: KorvelControlLabel {
        control: control
        color: control.ink
        opacity: control.enabled ? 1 : 0.5
    }
    background: Rectangle {
        implicitWidth: 36
        implicitHeight: 36
        radius: 12
        color: control.down ? KorvelTheme.primaryContainerPressed
               : control.checked || control.hovered ? KorvelTheme.secondaryContainer : "transparent"
        border.width: control.visualFocus ? 2 : 0
        border.color: KorvelTheme.primary
    }
}
