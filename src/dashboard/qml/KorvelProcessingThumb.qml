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
    clip: true
    Accessible.role: Accessible.Button
    Accessible.name: label

    // The neutral placeholder: a small picture frame.
    Rectangle {
        visible: !thumb.visible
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
    SlideThumbnail {
        id: thumb
        visible: root.hasAsset && root.scope !== ""
        anchors.fill: parent
        scope: root.scope
        projectId: root.projectId !== "" ? root.projectId : "processing"
        slide: root.slide
        thumbnailWidth: root.thumbnailWidth
        grid: true
        placeholder: cover
    }
    TapHandler {
        enabled: root.actionsEnabled && root.photoEnabled
        onTapped: root.view.processingOpenPhoto(root.projectId, root.slideId)
    }
}
