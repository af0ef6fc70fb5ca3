import QtQuick
import QtQuick.Templates as T
import Korvel

// A small dark card with white text, in the snack bar's colours.
T.ToolTip {
    id: control
    readonly property var look: KorvelTheme.element("snackBar")
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 6
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    margins: 8
    padding: 8
    horizontalPadding: 12
    font.family: KorvelTheme.fontFamily
    font.pixelSize: 13
    font.weight: Font.DemiBold
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        wrapMode: Text.Wrap
        color: control.look.textColor
    }
    background: Rectangle {
        color: control.look.color
        radius: 10
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0.0; to: 1.0; duration: 120 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1.0; to: 0.0; duration: 120 } }
}
