pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The pop-up of a held grid tile: the slideshow's 9:16 cover grows from the tile into place over a
// dimmed backdrop, its title at the bottom, and the menu under it (a heading, the entries, Cancel).
// Placement and entries are the ProfileGridPinMenu's; a tap outside cancels.
Rectangle {
    id: root
    property var model: null
    property string scope: ""
    property bool reduceMotion: false
    readonly property bool ready: model !== null
    readonly property var place: ready ? model.layout(width, height, 0, 1) : ({})
    property real t

    color: Qt.rgba(0, 0, 0, 0.55 * t)
    MouseArea { anchors.fill: parent; onClicked: if (root.ready) root.model.cancel() }
    NumberAnimation on t {
        from: 0
        to: 1
        duration: root.reduceMotion ? 0 : 310
        easing.type: Easing.OutCubic
    }

    Rectangle {
        id: preview
        readonly property rect from: root.ready ? root.model.from : Qt.rect(0, 0, 0, 0)
        x: from.x + ((root.place.previewX || 0) - from.x) * root.t
        y: from.y + ((root.place.previewY || 0) - from.y) * root.t
        width: from.width + ((root.place.previewWidth || 0) - from.width) * root.t
        height: from.height + ((root.place.previewHeight || 0) - from.height) * root.t
        radius: 4 + 12 * root.t
        clip: true
        color: "#161823"
        SlideCoverThumbnail {
            anchors.fill: parent
            visible: root.ready && root.model.cover.project !== undefined
            scope: root.ready && root.model.cover.scope !== undefined ? root.model.cover.scope : root.scope
            project: root.ready && root.model.cover.project !== undefined ? root.model.cover.project : ""
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height * 0.35
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.75) }
            }
        }
        Text {
            textFormat: Text.PlainText
            x: 14
            width: parent.width - 28
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 14
            opacity: Math.max(0, (root.t - 0.35) / 0.65)
            text: root.ready ? root.model.title : ""
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: "white"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 16
            font.weight: Font.Bold
        }
    }
    Rectangle {
        id: menu
        objectName: "grid-pin-menu"
        x: root.place.menuX || 0
        y: (root.place.menuY || 0) + 8 * (1 - root.t)
        width: root.place.menuWidth || 0
        height: Math.min(menuColumn.implicitHeight + 12, root.place.menuHeight || 0)
        radius: 16
        color: "white"
        opacity: Math.max(0, (root.t - 0.35) / 0.65)
        enabled: root.t >= 1
        MouseArea { anchors.fill: parent }
        Column {
            id: menuColumn
            y: 6
            width: parent.width
            Text {
                textFormat: Text.PlainText
                x: 16
                width: parent.width - 32
                height: 32
                verticalAlignment: Text.AlignVCenter
                text: root.ready ? root.model.heading : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
            Repeater {
                model: root.ready ? root.model.entries : []
                delegate: Item {
                    id: entry
                    required property var modelData
                    objectName: "grid-pin-" + modelData.value
                    width: menuColumn.width
                    height: 42
                    Text {
                        textFormat: Text.PlainText
                        x: 16
                        width: parent.width - 32
                        anchors.verticalCenter: parent.verticalCenter
                        text: (entry.modelData.value === "pin" || entry.modelData.value === "unpin" ? "\u2691  " : "")
                              + entry.modelData.label
                        elide: Text.ElideRight
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 15
                    }
                    TapHandler { onTapped: root.model.choose(entry.modelData.value) }
                }
            }
            Rectangle { width: parent.width; height: 1; color: KorvelTheme.outlineVariant }
            Item {
                objectName: "grid-pin-cancel"
                width: parent.width
                height: 42
                Text {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Cancel"
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                }
                TapHandler { onTapped: root.model.cancel() }
            }
        }
    }
}
