import QtQuick
import Korvel

// The heading of a creation stage: a primary status pill with a sparkle, the title and the subtitle.
Column {
    id: root
    property string pill: ""
    property string title: ""
    property string subtitle: ""
    spacing: 0
    bottomPadding: 18

    KorvelStatusPill {
        label: root.pill
        icon: "sparkle"
        tone: "primary"
    }
    Item { width: 1; height: 10 }
    Text {
        textFormat: Text.PlainText
        width: root.width
        text: root.title
        wrapMode: Text.WordWrap
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 26
        font.weight: Font.ExtraBold
        color: KorvelTheme.onSurface
    }
    Item { width: 1; height: 6 }
    Text {
        textFormat: Text.PlainText
        width: root.width
        text: root.subtitle
        wrapMode: Text.WordWrap
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 14
        color: KorvelTheme.onSurfaceVariant
    }
}
