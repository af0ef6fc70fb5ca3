import QtQuick
import QtQuick.Templates as T
import Korvel

// The app's button: outlined by default, filled when highlighted, a text button when flat.
T.Button {
    id: control
    readonly property var look: KorvelTheme.element(control.highlighted ? "filledButton" : control.flat ? "textButton" : "outlinedButton")
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 10
    horizontalPadding: control.flat ? 12 : 18
    spacing: 6
    font.family: KorvelTheme.fontFamily
    font.pixelSize: 14
    font.weight: control.highlighted || control.flat ? Font.Bold : Font.DemiBold
    icon.width: 18
    icon.height: 18
    readonly property color ink: !control.enabled ? (control.highlighted ? "#968EA6" : KorvelTheme.onSurfaceVariant)
                                 : control.highlighted ? KorvelTheme.onPrimary
                                 : control.flat ? KorvelTheme.primary : KorvelTheme.onSurface
    icon.color: ink
    hoverEnabled: true
    // Enter activates the focused button, as Space does.
    Keys.onReturnPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }
    Keys.onEnterPressed: (event) => { if (control.enabled) control.clicked(); event.accepted = true }

    contentItem: KorvelControlLabel {
        control: control
        color: control.ink
    }
    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 40
        radius: 14
        visible: !control.flat || control.down || control.hovered || control.visualFocus
        color: control.highlighted ? (control.enabled ? (control.down ? Qt.darker(KorvelTheme.primary, 1.12) : control.hovered ? Qt.lighter(KorvelTheme.primary, 1.08) : KorvelTheme.primary) : "#E6E0F2")
               : control.flat ? (control.down ? KorvelTheme.primaryContainerPressed : KorvelTheme.secondaryContainer)
               : (control.down ? KorvelTheme.surfaceContainer : control.hovered ? KorvelTheme.surfaceContainerLow : KorvelTheme.surfaceContainerLowest)
        border.width: control.visualFocus ? 2 : control.highlighted || control.flat ? 0 : 1
        border.color: control.visualFocus ? KorvelTheme.primary : KorvelTheme.outline
        opacity: control.enabled || control.highlighted ? 1 : 0.6
    }
}
