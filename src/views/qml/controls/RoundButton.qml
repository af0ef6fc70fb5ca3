import QtQuick
import QtQuick.Templates as T
import Korvel

// A round button: white with a thin border, filled with the primary colour when highlighted.
T.RoundButton {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    font.family: KorvelTheme.fontFamily
    font.pixelSize: 16
    font.weight: Font.DemiBold
    icon.width: 20
    icon.height: 20
    readonly property color ink: control.highlighted ? KorvelTheme.onPrimary : KorvelTheme.onSurface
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
        implicitWidth: 40
        implicitHeight: 40
        radius: control.radius
        color: control.highlighted ? (control.down ? Qt.darker(KorvelTheme.primary, 1.12) : KorvelTheme.primary)
               : control.down ? KorvelTheme.surfaceContainer : control.hovered ? KorvelTheme.surfaceContainerLow : KorvelTheme.surfaceContainerLowest
        border.width: control.visualFocus ? 2 : control.highlighted ? 0 : 1
        border.color: control.visualFocus ? KorvelTheme.primary : KorvelTheme.outline
    }
}
