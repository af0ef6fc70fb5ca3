import QtQuick
import Korvel

// One library photo full screen on black, with its text and arrows, zoomable from 1x to 4x;
// "Edit text" closes it for the photo's text editor.
Rectangle {
    id: root
    property var model: null
    color: "black"
    MouseArea { anchors.fill: parent }

    Item {
        id: bar
        width: parent.width
        height: 56
        KorvelDashboardButton {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Close"
            onClicked: root.model.close()
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            width: parent.width - 240
            horizontalAlignment: Text.AlignHCenter
            text: root.model !== null ? root.model.title : ""
            elide: Text.ElideRight
            color: "white"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 17
            font.weight: Font.Bold
        }
        KorvelDashboardButton {
            objectName: "photoViewerEditText"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Edit text"
            onClicked: root.model.chooseEditText()
        }
    }
    Flickable {
        id: zoom
        y: bar.height
        width: parent.width
        height: parent.height - bar.height
        contentWidth: Math.max(width, photo.width * photo.scale)
        contentHeight: Math.max(height, photo.height * photo.scale)
        clip: true
        SlideThumbnail {
            id: photo
            readonly property real fit: Math.min(zoom.width / 9, zoom.height / 16)
            width: fit * 9
            height: fit * 16
            x: (zoom.contentWidth - width) / 2
            y: (zoom.contentHeight - height) / 2
            scope: root.model !== null ? root.model.scope : ""
            projectId: root.model !== null ? root.model.projectId : ""
            slide: root.model !== null ? root.model.slide : ""
            thumbnailWidth: 1080
        }
        PinchHandler {
            target: photo
            minimumScale: 1
            maximumScale: 4
        }
    }
}
