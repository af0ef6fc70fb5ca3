import QtQuick
import QtQuick.Templates as T
import Korvel

// The app's dialog frame: the theme's dialog card, its title in the dialog title style.
T.Dialog {
    id: control
    readonly property var look: KorvelTheme.element("dialog")
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding, implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0) + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
    padding: 24
    topPadding: 12
    font.family: KorvelTheme.fontFamily
    background: Rectangle {
        color: control.look.color
        radius: control.look.radius
        border.width: 1
        border.color: KorvelTheme.outlineVariant
    }
    header: Text {
        text: control.title
        textFormat: Text.PlainText
        visible: control.title.length > 0
        padding: 24
        bottomPadding: 0
        elide: Text.ElideRight
        font.family: KorvelTheme.fontFamily
        font.pixelSize: control.look.titleSize
        font.weight: Font.ExtraBold
        font.letterSpacing: control.look.titleLetterSpacing
        color: control.look.titleColor
    }
    footer: DialogButtonBox { visible: count > 0 }
    T.Overlay.modal: Rectangle { color: "#52291955" }
    T.Overlay.modeless: Rectangle { color: "#1f291955" }
}
