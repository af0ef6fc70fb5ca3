import QtQuick
import QtQuick.Templates as T
import Korvel

// A single-line field: white, rounded, a thin warm border that turns primary with focus.
T.TextField {
    id: control
    readonly property var look: KorvelTheme.element("textField")
    implicitWidth: implicitBackgroundWidth + leftInset + rightInset || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding, placeholder.implicitHeight + topPadding + bottomPadding)
    leftPadding: 14
    rightPadding: 14
    topPadding: 10
    bottomPadding: 10
    font.family: KorvelTheme.fontFamily
    font.pixelSize: 15
    color: KorvelTheme.onSurface
    selectionColor: KorvelTheme.primaryContainerPressed
    selectedTextColor: KorvelTheme.onPrimaryContainer
    placeholderTextColor: look.hintColor
    verticalAlignment: TextInput.AlignVCenter

    Text {
        id: placeholder
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        textFormat: Text.PlainText
        font: control.font
        color: control.placeholderTextColor
        verticalAlignment: control.verticalAlignment
        visible: !control.length && !control.preeditText && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
        elide: Text.ElideRight
        renderType: control.renderType
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 44
        radius: 14
        color: control.enabled ? control.look.fill : KorvelTheme.surfaceContainerLow
        border.width: control.activeFocus ? control.look.focusedBorderWidth : control.look.borderWidth
        border.color: control.activeFocus ? control.look.focusedBorder : KorvelTheme.outline
    }
}
