import QtQuick
import Korvel

// The error line, light red, announced by screen readers as it changes.
Item {
    id: root
    property string text: ""
    visible: text.length > 0
    implicitHeight: visible ? line.implicitHeight + 24 : 0
    height: implicitHeight
    Text {
        id: line
        textFormat: Text.PlainText
        objectName: "veltoError"
        y: 12
        width: root.width
        text: root.text
        wrapMode: Text.Wrap
        lineHeight: 1.4
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 15
        color: VeltoRules.errorText
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.text
    }
}
