pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "Cloud photos": the account's saved photos in a grid of tiles at most 190 wide, 6 apart, 0.7
// wide to high. Each tile shows the image its model read; one that failed shows a broken image.
Rectangle {
    id: root
    property var photos: null
    readonly property bool ready: photos !== null
    readonly property int columns: Math.max(1, Math.ceil((grid.width + 6) / (190 + 6)))
    readonly property real tileWidth: (grid.width - (columns - 1) * 6) / columns
    objectName: "cloudPhotosPage"
    color: KorvelTheme.pageBackground

    Item {
        id: header
        width: parent.width
        height: 60
        Button {
            objectName: "cloudPhotosBack"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: "\u2039 Back"
            onClicked: root.photos.close()
        }
        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: root.ready ? root.photos.title : ""
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
        }
    }

    Text {
        objectName: "cloudPhotosEmpty"
        visible: root.ready && root.photos.empty
        anchors.centerIn: parent
        textFormat: Text.PlainText
        text: root.ready ? root.photos.emptyText : ""
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 15
    }

    // Its tiles are kept and handed the photos that scroll in (a cloud can hold thousands): a
    // tile follows its place alone, and a read ending changes only its own tile.
    KorvelReusedGrid {
        id: grid
        objectName: "cloudPhotosGrid"
        visible: root.ready && !root.photos.empty
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 12
        anchors.rightMargin: 6
        clip: true
        columns: root.columns
        cellWidth: root.tileWidth + 6
        cellHeight: root.tileWidth / 0.7 + 6
        itemCount: root.ready ? root.photos.count : 0
        // The model reads the tiles shown and a screen each way, each at the pixels it covers,
        // and none while the content moves too fast to see them.
        function tellShown() {
            if (!root.ready || root.photos.empty || height <= 0 || cellHeight <= 0) return
            const top = Math.max(0, contentY - originY)
            const first = Math.floor(top / cellHeight) * columns
            const last = Math.ceil((top + height) / cellHeight) * columns - 1
            const ratio = Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
            root.photos.show(first, last, contentY, verticalVelocity, Math.round(root.tileWidth * ratio),
                             Math.round(root.tileWidth / 0.7 * ratio), Math.round(12 * ratio))
        }
        onContentYChanged: tellShown()
        onHeightChanged: tellShown()
        onColumnsChanged: tellShown()
        onCellHeightChanged: tellShown()
        onVerticalVelocityChanged: tellShown()
        onMovementEnded: tellShown()
        onItemCountChanged: tellShown()
        Component.onCompleted: tellShown()
        cell: Item {
            id: cell
            property int cellIndex: -1
            Item {
                id: tile
                width: root.tileWidth
                height: root.tileWidth / 0.7
                Accessible.role: Accessible.Graphic
                Accessible.name: photo.caption
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: KorvelTheme.surfaceContainer
                }
                CloudPhotoImage {
                    id: photo
                    objectName: "cloudPhoto"
                    anchors.fill: parent
                    radius: 12
                    photos: root.photos
                    index: cell.cellIndex
                }
                // The broken-image icon: a frame with a torn corner.
                Canvas {
                    objectName: "cloudPhotoBroken"
                    visible: photo.state === "broken"
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.strokeStyle = KorvelTheme.onSurfaceVariant
                        ctx.lineWidth = 2.4
                        ctx.lineJoin = "round"
                        ctx.beginPath()
                        ctx.moveTo(4, 4); ctx.lineTo(32, 4); ctx.lineTo(32, 20); ctx.lineTo(24, 14); ctx.lineTo(16, 22)
                        ctx.lineTo(10, 17); ctx.lineTo(4, 23); ctx.closePath()
                        ctx.moveTo(4, 28); ctx.lineTo(4, 32); ctx.lineTo(32, 32); ctx.lineTo(32, 26)
                        ctx.stroke()
                    }
                }
                TapHandler { onTapped: root.photos.open(photo.index) }
            }
        }
    }
}
