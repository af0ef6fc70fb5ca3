import QtQuick
import QtQuick.Controls
import Korvel

// The entry screens' buttons: "filled" (light, dark text), "outlined" (dark, thin grey border)
// or "text" (accent), stadium-shaped.
Button {
    id: root
    property string kind: "filled"
    property string glyph: ""
    readonly property bool isText: kind === "text"
    implicitHeight: isText ? 48 : 56
    implicitWidth: Math.max(isText ? 44 : 120, implicitContentWidth + 40)
    font.family: KorvelTheme.fontFamily
    font.pixelSize: isText ? 15 : 16
    font.weight: kind === "filled" ? Font.Bold : Font.DemiBold
    Accessible.name: text
    contentItem: Text {
        textFormat: Text.PlainText
        text: root.glyph.length > 0 ? root.text + "  " + root.glyph : root.text
        font: root.font
        color: root.kind === "filled" ? VeltoRules.background : root.isText ? VeltoRules.accent : VeltoRules.text
        opacity: root.enabled ? 1 : 0.45
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: height / 2
        visible: !root.isText
        color: root.kind === "filled" ? (root.enabled ? VeltoRules.text : Qt.darker(VeltoRules.text, 1.8)) : VeltoRules.surface
        border.width: root.kind === "outlined" ? 1 : 0
        border.color: VeltoRules.outline
    }
}
