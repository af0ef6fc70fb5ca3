import QtQuick
import Korvel

// The preview of an image file on disk, fitted inside; an unbounded width (a negative
// `maxWidth`) decodes at 240 pixels.
Item {
    id: root
    property string file: ""
    property real maxWidth: Math.max(0, width)
    readonly property FileThumbnailModel model: fileModel

    FileThumbnailModel {
        id: fileModel
        file: root.file
        maxWidth: root.maxWidth
        devicePixelRatio: Screen.devicePixelRatio
        drawnSize: Qt.size(root.width, root.height)
    }
    PreviewFrame {
        anchors.fill: parent
        model: fileModel
        cover: false
    }
}
