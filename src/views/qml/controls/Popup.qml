import QtQuick
import QtQuick.Templates as T
import Korvel

// A floating card on the page's warm white, with a soft dimming behind modal ones.
T.Popup {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    padding: 16
    background: Rectangle {
        color: KorvelTheme.schemeSurface
        radius: 20
        border.width: 1
        border.color: KorvelTheme.outlineVariant
    }
    T.Overlay.modal: Rectangle { color: "#52291955" }
    T.Overlay.modeless: Rectangle { color: "#1f291955" }
}
