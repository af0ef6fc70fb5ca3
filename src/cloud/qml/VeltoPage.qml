pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The entry page frame: the header photo band, the header bar with back and the brand pill, and
// the dark sheet with icon, step bars, title, hint and the page's content.
Rectangle {
    id: root
    property string title: ""
    property string subtitle: ""
    property var order: []
    property bool backShown: false
    signal back()
    property int step: 0
    property string icon: ""
    property real topInset: 0
    default property alias content: body.data
    readonly property real openness: VeltoRules.openness(height)
    readonly property real headerHeight: topInset + 63 + 47 * openness

    color: VeltoRules.background

    Item {
        id: band
        visible: root.openness > 0
        opacity: root.openness
        width: root.width
        height: 45 + root.headerHeight
        clip: true
        Repeater {
            model: VeltoRules.headerPhotos(band.width, band.height, root.order)
            delegate: VeltoSample {
                required property var modelData
                x: modelData.x
                y: modelData.y
                width: 113
                height: 202
                rotation: -0.19 * 180 / Math.PI
                sample: modelData.sample
            }
        }
        Rectangle { anchors.fill: parent; color: Qt.rgba(VeltoRules.background.r, VeltoRules.background.g, VeltoRules.background.b, 0x70 / 255) }
    }

    Column {
        id: column
        width: Math.min(root.width, root.width >= 780 ? 514 : 600)
        height: root.height
        anchors.horizontalCenter: parent.horizontalCenter

        Item {
            width: column.width
            height: root.headerHeight
            RoundButton {
                visible: root.backShown
                x: 16
                y: root.topInset + (parent.height - root.topInset - height) / 2
                width: 44
                height: 44
                text: "\u2190"
                font.pixelSize: 20
                ToolTip.text: "Back"
                ToolTip.visible: hovered
                Accessible.name: "Back"
                onClicked: root.back()
            }
            Rectangle {
                anchors.right: parent.right
                anchors.rightMargin: 16
                y: root.topInset + (parent.height - root.topInset - height) / 2
                height: 40
                width: pillRow.width + 24
                radius: 20
                color: Qt.rgba(0, 0, 0, 0.55)
                Row {
                    id: pillRow
                    anchors.centerIn: parent
                    spacing: 8
                    KorvelBrandMark { size: 26; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Korvel"
                        elide: Text.ElideRight
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        color: VeltoRules.text
                    }
                }
            }
        }

        Rectangle {
            id: sheet
            width: column.width
            height: column.height - root.headerHeight
            radius: 28
            color: VeltoRules.surface
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 28; color: parent.color }

            Flickable {
                anchors.fill: parent
                anchors.margins: 24
                contentHeight: sheetColumn.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: sheetColumn
                    width: parent.width
                    spacing: 0
                    Rectangle {
                        visible: root.icon.length > 0
                        width: 56; height: 56; radius: 16
                        color: Qt.rgba(VeltoRules.accent.r, VeltoRules.accent.g, VeltoRules.accent.b, 0.16)
                        VeltoIcon { anchors.centerIn: parent; name: root.icon; width: 30; height: 30 }
                    }
                    Item { width: 1; height: root.icon.length > 0 ? 16 : 0 }
                    Row {
                        visible: root.step > 0
                        spacing: 6
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Step " + root.step + " of 3"
                        Repeater {
                            model: 3
                            Rectangle {
                                required property int index
                                width: 36; height: 4; radius: 2
                                color: index < root.step ? VeltoRules.accent : VeltoRules.outline
                            }
                        }
                    }
                    Item { width: 1; height: root.step > 0 ? 16 : 0 }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "veltoTitle"
                        width: sheetColumn.width
                        text: root.title
                        wrapMode: Text.Wrap
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: Math.round(27 + 7 * root.openness)
                        font.weight: Font.Bold
                        color: VeltoRules.text
                        Accessible.role: Accessible.Heading
                    }
                    VeltoHint { width: sheetColumn.width; visible: root.subtitle.length > 0; text: root.subtitle }
                    Item { width: 1; height: 17 + 7 * root.openness }
                    Column {
                        id: body
                        width: sheetColumn.width
                        spacing: 12
                    }
                }
            }
        }
    }
}
