import QtQuick
import Korvel

// A muted line under a gap of 10.
Item {
    id: root
    property string text: ""
    implicitHeight: line.implicitHeight + 10
    implicitWidth: line.implicitWidth
    height: visible ? implicitHeight : 0
    Text {
        id: line
        textFormat: Text.PlainText
        y: 10
        width: root.width
        text: root.text
        wrapMode: Text.Wrap
        lineHeight: 1.45
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 15
        color: VeltoRules.muted
    }
}
