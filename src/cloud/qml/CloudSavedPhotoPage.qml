import QtQuick
import QtQuick.Controls
import Korvel

// "Saved photo": one of the cloud photos at full size, fitted inside the page, to zoom (pinch or
// wheel) and pan.
Rectangle {
    id: root
    property var photos: null
    property int index: -1
    objectName: "cloudSavedPhotoPage"
    color: "#111014"

    Flickable {
        id: view
        anchors.fill: parent
        anchors.topMargin: 60
        clip: true
        contentWidth: frame.width
        contentHeight: frame.height
        boundsBehavior: Flickable.StopAtBounds
        Item {
            id: frame
            property real zoom: 1
            width: Math.max(view.width, view.width * zoom)
            height: Math.max(view.height, view.height * zoom)
            CloudPhotoImage {
                objectName: "savedPhoto"
                anchors.fill: parent
                contain: true
                photos: root.photos
                index: root.index
                full: true
            }
        }
        PinchHandler {
            id: pinch
            property real startZoom: 1
            target: null
            onActiveChanged: if (active) startZoom = frame.zoom
            onActiveScaleChanged: if (active) frame.zoom = Math.max(1, Math.min(5, startZoom * activeScale))
        }
        WheelHandler {
            onWheel: (event) => {
                frame.zoom = Math.max(1, Math.min(5, frame.zoom * (event.angleDelta.y > 0 ? 1.15 : 1 / 1.15)))
            }
        }
    }

    Item {
        width: parent.width
        height: 60
        Button {
            objectName: "savedPhotoBack"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: "\u2039 Back"
            onClicked: root.photos.closePhoto()
        }
        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: "Saved photo"
            color: "white"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
        }
    }
}
