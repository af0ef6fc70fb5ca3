import QtQuick
import Korvel

// One photo of a Processing card: the slide's cached preview, or a grey tile until it has a photo.
// `photo` is a card's photo map (key, label, slide, slideId, hasAsset, enabled).
Rectangle {
    id: root
    property var view: null
    property string scope: ""
    property string projectId: ""
    property var photo: ({})
    property int thumbnailWidth: 160
    property bool actionsEnabled: true
    objectName: photo.key !== undefined ? photo.key : ""
    color: "#E4E7EC"
    clip: true
    Accessible.role: Accessible.Button
    Accessible.name: photo.label !== undefined ? photo.label : ""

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
        visible: root.photo.hasAsset === true && root.scope !== ""
        anchors.fill: parent
        scope: root.scope
        projectId: root.projectId !== "" ? root.projectId : "processing"
        slide: root.photo.slide !== undefined ? root.photo.slide : ""
        thumbnailWidth: root.thumbnailWidth
        grid: true
        placeholder: cover
    }
    TapHandler {
        enabled: root.actionsEnabled && root.photo.enabled === true
        onTapped: root.view.processingOpenPhoto(root.projectId, root.photo.slideId)
    }
}
