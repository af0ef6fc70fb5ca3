import QtQuick
import Korvel

// A row's leading image: the project's cover (its first slide with a photo) over the placeholder icon, which shows while the
// cover loads, when it fails, and for a row without a project.
Rectangle {
    id: root
    property var leading: ({})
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
        name: root.leading.icon || "photo_library_outlined"
        ink: "#70597E"
    }
    // The cover at the grid's size: the leading image is small.
    SlideThumbnail {
        id: cover
        anchors.fill: parent
        // Shown once it has its picture; it loads only while visible.
        visible: root.scope !== "" && (root.leading.slide || "") !== ""
        opacity: model.hasPicture ? 1 : 0
        scope: root.scope
        projectId: root.leading.projectId || ""
        slide: root.leading.slide || ""
        thumbnailWidth: 192
        grid: true
    }
    Canvas {
        visible: root.circle
        anchors.fill: parent
        onWidthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = root.surround
            ctx.beginPath()
            ctx.rect(0, 0, width, height)
            ctx.arc(width / 2, height / 2, width / 2, 0, Math.PI * 2, true)
            ctx.fill()
        }
    }
}
