import QtQuick
import QtQuick.Controls
import Korvel

// Stands in for a photo that cannot be shown: the icon and "Image unavailable" where they fit,
// else the icon alone, at most 24, with the text as its tooltip.
Item {
    id: root
    property real textScale: 1
    readonly property var layout: KorvelViewRules.placeholderLayout(width, height, textScale)
    readonly property bool withText: layout.withText
    readonly property real iconSize: layout.iconSize

    Accessible.role: Accessible.Graphic
    Accessible.name: KorvelViewRules.imageUnavailable

    HoverHandler { id: hover }
    ToolTip.visible: !root.withText && hover.hovered
    ToolTip.text: KorvelViewRules.imageUnavailable

    Column {
        anchors.centerIn: parent
        spacing: 8
        Accessible.ignored: true

        // A broken picture: a frame split by a slanted crack.
        Item {
            id: icon
            objectName: "placeholderIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.iconSize
            height: root.iconSize
            clip: true
            Rectangle {
                x: parent.width * 0.125
                y: parent.height * 0.125
                width: parent.width * 0.75
                height: parent.height * 0.75
                radius: parent.width * 0.08
                color: "transparent"
                border.color: "#9e9e9e"
                border.width: Math.max(1, parent.width / 12)
            }
            Rectangle {
                anchors.centerIn: parent
                width: Math.max(1, parent.width / 8)
                height: parent.height
                rotation: 35
                color: "#f2f2f2"
            }
            Rectangle {
                x: parent.width * 0.3
                y: parent.height * 0.3
                width: parent.width * 0.16
                height: width
                radius: width / 2
                color: "#9e9e9e"
            }
        }
        Text {
            textFormat: Text.PlainText
            objectName: "placeholderText"
            visible: root.withText
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.layout.textMaxWidth)
            text: KorvelViewRules.imageUnavailable
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "#9e9e9e"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 11 * root.textScale
        }
    }
}
