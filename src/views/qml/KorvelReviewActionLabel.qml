import QtQuick
import QtQuick.Controls
import Korvel

// A dock button's label where the width is limited: one centred line cut with an ellipsis, the
// whole label in a tooltip that screen readers skip (they read the text itself).
Item {
    id: root
    property string label: ""
    property color color: KorvelTheme.onSurface
    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight

    Text {
        id: line
        textFormat: Text.PlainText
        anchors.fill: parent
        text: root.label
        color: root.color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        Accessible.name: root.label
    }
    HoverHandler { id: hover }
    // A popup is no item: screen readers read the line itself, not this tooltip.
    ToolTip {
        visible: hover.hovered && line.truncated
        text: root.label
        contentItem: Text {
            textFormat: Text.PlainText
            text: root.label
            color: "white"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
    }
}
