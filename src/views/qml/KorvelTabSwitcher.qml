pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// One row of equal segments in a rounded track; the selected one is white with a light shadow and
// a bold label. A tap reports its index, also for the segment already selected.
Item {
    id: root
    property var labels: []
    property int selectedIndex: 0
    property bool reduceMotion: false
    signal selected(int index)

    implicitHeight: 44 + 8
    readonly property real segmentWidth: labels.length > 0 ? (track.width - 8) / labels.length : 0

    Rectangle {
        id: track
        x: 16
        y: 4
        width: root.width - 32
        height: 44
        radius: 16
        color: KorvelTheme.surfaceContainerHigh

        Rectangle {
            id: thumb
            x: 4 + root.selectedIndex * root.segmentWidth
            y: 4
            width: root.segmentWidth
            height: track.height - 8
            radius: 12
            color: "white"
            Behavior on x { NumberAnimation { duration: root.reduceMotion ? 0 : 180; easing.type: Easing.OutCubic } }
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 1
                anchors.bottomMargin: -1
                z: -1
                radius: parent.radius
                color: Qt.rgba(0, 0, 0, 0.08)
            }
        }
        Row {
            x: 4
            y: 4
            Repeater {
                model: root.labels
                delegate: Item {
                    id: segment
                    required property int index
                    required property string modelData
                    width: root.segmentWidth
                    height: track.height - 8
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData
                    Accessible.checked: index === root.selectedIndex
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        width: parent.width - 12
                        horizontalAlignment: Text.AlignHCenter
                        text: segment.modelData
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: segment.index === root.selectedIndex ? Font.Bold : Font.Medium
                    }
                    TapHandler { onTapped: root.selected(segment.index) }
                }
            }
        }
    }
}
