pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// The Text & Arrows step of the open project until its screen lands: the chosen photos and the
// "Export images" button, with the export's failure under it.
Rectangle {
    id: root
    property var model: null

    color: KorvelTheme.pageBackground

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Text {
            text: root.model ? root.model.title : ""
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 24
            font.weight: Font.Bold
            color: KorvelTheme.onSurface
        }
        GridView {
            id: grid
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            readonly property int columns: Math.max(2, Math.floor(width / 180))
            cellWidth: width / columns
            cellHeight: cellWidth * 16 / 9 + 28
            model: root.model ? root.model.photos : []
            delegate: Item {
                id: cell
                required property var modelData
                width: grid.cellWidth
                height: grid.cellHeight
                Rectangle {
                    id: frame
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 6
                    height: width * 16 / 9
                    radius: 12
                    clip: true
                    color: KorvelTheme.surfaceContainer
                    Image {
                        anchors.fill: parent
                        source: cell.modelData.source
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: false
                    }
                }
                Text {
                    anchors.top: frame.bottom
                    anchors.topMargin: 4
                    anchors.left: frame.left
                    anchors.right: frame.right
                    text: cell.modelData.title
                    elide: Text.ElideRight
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: KorvelTheme.captionSize
                    color: KorvelTheme.onSurface
                }
            }
        }
        Text {
            Layout.fillWidth: true
            visible: text.length > 0
            text: root.model ? root.model.error : ""
            font.family: KorvelTheme.fontFamily
            font.pixelSize: KorvelTheme.captionSize + 1
            color: KorvelTheme.error
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "overlayKorvelExport"
            Layout.fillWidth: true
            Layout.minimumHeight: 52
            enabled: root.model !== null && !root.model.exporting
            text: root.model ? root.model.exportLabel : ""
            font.family: KorvelTheme.fontFamily
            onClicked: root.model.exportImages()
        }
    }
}
