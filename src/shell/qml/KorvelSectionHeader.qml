import QtQuick
import Korvel

// A section title with 22 pixels above and 10 below.
Item {
    id: root
    property string title: ""
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 32
    Text {
        id: label
        textFormat: Text.PlainText
        y: 22
        width: root.width
        text: root.title
        elide: Text.ElideRight
        color: "#1C1B1F"
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 18
        font.weight: Font.ExtraBold
    }
}
