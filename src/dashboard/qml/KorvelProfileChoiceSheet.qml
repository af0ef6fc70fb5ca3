pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// A bottom sheet of entries (managing one pinned slideshow); a tap outside chooses nothing.
Rectangle {
    id: root
    property var model: null
    readonly property bool ready: model !== null
    color: Qt.rgba(0, 0, 0, 0.45)
    MouseArea { anchors.fill: parent; onClicked: if (root.ready) root.model.cancel() }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: column.implicitHeight + 40
        radius: 22
        color: "white"
        MouseArea { anchors.fill: parent }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 40
            height: 4
            radius: 2
            color: KorvelTheme.outlineVariant
        }
        Column {
            id: column
            y: 24
            width: parent.width
            Repeater {
                model: root.ready ? root.model.entries : []
                delegate: Item {
                    id: entry
                    required property var modelData
                    objectName: "profile-choice-" + modelData.value
                    width: column.width
                    height: modelData.line !== "" ? 60 : 48
                    Column {
                        x: 24
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            text: entry.modelData.label
                            color: KorvelTheme.onSurface
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                        }
                        Text {
                            visible: entry.modelData.line !== ""
                            text: entry.modelData.line
                            color: KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                    TapHandler { onTapped: root.model.choose(entry.modelData.value) }
                }
            }
        }
    }
}
