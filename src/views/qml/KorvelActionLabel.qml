import QtQuick
import QtQuick.Controls
import Korvel

// A button's label that names where its job runs: the text and, when a destination is known, a
// small chip with its short name (tooltip: the detail), wrapping below the text when narrow.
Flow {
    id: root
    property string label: ""
    property string destination: ""
    property string destinationDetail: ""
    property color color: KorvelTheme.onSurface
    spacing: 8
    Accessible.ignored: false

    Text {
        id: text
        textFormat: Text.PlainText
        text: root.label
        color: root.color
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        width: Math.min(implicitWidth, root.width > 0 ? root.width : implicitWidth)
        elide: Text.ElideRight
    }
    Rectangle {
        objectName: "actionDestination"
        visible: root.destination.length > 0
        width: chip.implicitWidth + 12
        height: chip.implicitHeight + 4
        radius: height / 2
        color: KorvelTheme.secondaryContainer
        Accessible.role: Accessible.StaticText
        Accessible.name: "Processing device: " + root.destination + ". " + root.destinationDetail
        Text {
            id: chip
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: root.destination
            color: KorvelTheme.onSecondaryContainer
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
        HoverHandler { id: chipHover }
        ToolTip.visible: chipHover.hovered && root.destinationDetail.length > 0
        ToolTip.text: root.destinationDetail
    }
}
