import QtQuick
import QtQuick.Templates as T
import Korvel

// A multi-line field in the text field's look.
T.TextArea {
    id: control
    readonly property var look: KorvelTheme.element("textField")
    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding, implicitBackgroundWidth + leftInset + rightInset, placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding, implicitBackgroundHeight + topInset + bottomInset, placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 12
    leftPadding: 14
    rightPadding: 14
    font.family: KorvelTheme.fontFamily
    font.pixelSize: 15
    color: KorvelTheme.onSurface
    selectionColor: KorvelTheme.primaryContainerPressed
    selectedTextColor: KorvelTheme.onPrimaryContainer
    placeholderTextColor: look.hintColor
    // Tab and Ctrl+Tab leave the field, as in a form; the texts written here never hold a tab.
    activeFocusOnTab: true
    Keys.onTabPressed: (event) => control.leave(event, true)
    Keys.onBacktabPressed: (event) => control.leave(event, false)
    function leave(event, forward) {
        const next = control.nextItemInFocusChain(forward)
        if (next !== null && next !== control) next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        event.accepted = true
    }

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
        wrapMode: Text.Wrap
        visible: !control.length && !control.preeditText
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
