import QtQuick
import Korvel

// One photo of the Text & Arrows screen with its callouts painted over it (none when the card has
// no readable layers), 9:16, corners rounded by `radius`.
Item {
    id: root
    property var card: ({})
    property real radius: 8
    // The photo or a callout's picture came: a picture taken of the screen before misses it.
    signal contentArrived()

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: root.radius
        color: "#E9E4F2"
        clip: true
        PhotoCalloutPreview {
            objectName: root.card.previewKey !== undefined ? root.card.previewKey : ""
            anchors.fill: parent
            layersJson: root.card.layersJson !== undefined ? root.card.layersJson : "[]"
            onCalloutsArrived: root.contentArrived()
            // The preview owns its photo, so that another view of the same photo letting it go
            // does not stop this one's load.
            KorvelPhotoSource {
                id: photo
                address: root.card.source !== undefined ? root.card.source : ""
            }
            Image {
                anchors.fill: parent
                source: photo.source
                fillMode: Image.PreserveAspectCrop
                asynchronous: false
                onStatusChanged: if (status === Image.Ready) root.contentArrived()
            }
        }
    }
}
