import QtQuick
import Korvel

// A row's leading image: the project's cover (its first slide with a photo) over the placeholder icon, which shows while the
// cover loads, when it fails, and for a row without a project. `icon` is the placeholder's name,
// `slide` the cover's slide record as JSON text ("" for none).
Rectangle {
    id: root
    property string icon: ""
    property string projectId: ""
    property string slide: ""
    property string scope: ""
    property bool circle: false
    // What lies around the circle: the corners are painted over in it.
    property color surround: "white"
    radius: circle ? width / 2 : 8
    color: "#EEE8F0"
    clip: true
    KorvelInboxIcon {
        anchors.centerIn: parent
        width: 22
        height: 22
        name: root.icon !== "" ? root.icon : "photo_library_outlined"
        ink: "#70597E"
    }
    // The cover at the grid's size: the leading image is small.
    SlideThumbnail {
        id: cover
        anchors.fill: parent
        // Shown once it has its picture; it loads only while visible.
        visible: root.scope !== "" && root.slide !== ""
        opacity: model.hasPicture ? 1 : 0
        scope: root.scope
        projectId: root.projectId
        slide: root.slide
        thumbnailWidth: 192
        grid: true
        // Rows are made a few a turn, each with two photos: their decodes go to the workers.
        decodesInFrame: false
    }
    // The corners outside the circle: a ring in the surround's colour from the circle out past the
    // corners, cut by the clip: no canvas made and painted by script for every row.
    Rectangle {
        visible: root.circle
        anchors.centerIn: parent
        width: root.width * 1.5
        height: width
        radius: width / 2
        color: "transparent"
        border.color: root.surround
        border.width: root.width * 0.25
    }
}
