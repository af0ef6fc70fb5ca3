import QtQuick
import Korvel

// One photo of a Processing card: the slide's cached preview, or a grey tile until it has a photo.
// Its values are a card's photo's (key, label, slide as JSON text, slideId, hasAsset, enabled),
// each a typed value of its own, so that a card handed another row sets only what changed.
Rectangle {
    id: root
    property var view: null
    property string scope: ""
    property string projectId: ""
    property string photoKey: ""
    property string label: ""
    property string slide: ""
    property string slideId: ""
    property bool hasAsset: false
    property bool photoEnabled: false
    property int thumbnailWidth: 160
    property bool actionsEnabled: true
    objectName: photoKey
    color: "#E4E7EC"
    Accessible.role: Accessible.Button
    Accessible.name: label

    // The neutral placeholder: a small picture frame.
    Rectangle {
        visible: !root.shown
        anchors.centerIn: parent
        width: Math.min(16, parent.width * 0.45)
        height: width * 0.8
        radius: 2
        color: "transparent"
        border.color: "#98A2B3"
        border.width: 1.5
    }
    Component {
        id: cover
        KorvelLilacCover {}
    }
    // Off, a photo not decoded before waits for the workers (a page's cards are made many a turn).
    property bool decodesInFrame: true
    // Off, the photo's placeholder goes once its picture shows (SlideThumbnail.keepsPlaceholder):
    // a tile whose photo stays needs it no more.
    property bool keepsPlaceholder: true
    // A build queue makes the photo's view at its turn, a few photos a turn; without one it is
    // made with the tile. Until it comes the tile is its placeholder.
    property KorvelBuildQueue builds: null
    readonly property bool shown: root.hasAsset && root.scope !== ""
    Item {
        id: photoPart
        property bool active: false
        anchors.fill: parent
        visible: root.shown
        Component.onCompleted: {
            if (root.builds !== null) root.builds.enqueue(photoPart)
            else photoPart.active = true
        }
        // Unbound: the tile's placeholder component is made by the photo's view.
        // qmllint disable unqualified
        Repeater {
            model: photoPart.active ? 1 : 0
            delegate: SlideThumbnail {
                width: photoPart.width
                height: photoPart.height
                scope: root.scope
                projectId: root.projectId !== "" ? root.projectId : "processing"
                slide: root.slide
                thumbnailWidth: root.thumbnailWidth
                grid: true
                decodesInFrame: root.decodesInFrame
                keepsPlaceholder: root.keepsPlaceholder
                placeholder: cover
            }
        }
        // qmllint enable unqualified
    }
    TapHandler {
        enabled: root.actionsEnabled && root.photoEnabled
        onTapped: root.view.processingOpenPhoto(root.projectId, root.slideId)
    }
}
