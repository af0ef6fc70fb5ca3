import QtQuick
import Korvel

// A project's cover: the first slide whose asset is a non-empty text, as a grid-level slide
// preview; without one the placeholder (else the default tile), and the cache is not asked.
// `project` is the project record as JSON text.
Item {
    id: root
    property string scope: ""
    // Kept by the cover alone: a script-side copy of the whole record at each change of a tile
    // filled the script heap's share for text, and its collections fell on the frames of a scroll.
    property alias project: cover.project
    readonly property bool hasProject: cover.hasProject
    property Component placeholder: null
    property Component failureView: null
    property int retryDelay: -1
    property int revision: 0
    // Off, a cover not decoded before waits for the workers instead of the frame that builds the view.
    property bool decodesInFrame: true
    readonly property bool hasCover: cover.slide !== ""
    readonly property Item thumbnail: slideThumbnail

    KorvelSlideCover {
        id: cover
    }
    // Without a cover slide its model has nothing to ask for: the cache is not touched.
    SlideThumbnail {
        id: slideThumbnail
        anchors.fill: parent
        visible: root.hasCover
        scope: root.scope
        projectId: cover.projectId
        slide: cover.slide
        thumbnailWidth: 1080
        grid: true
        retryDelay: root.retryDelay
        revision: root.revision
        decodesInFrame: root.decodesInFrame
        placeholder: root.placeholder
        failureView: root.failureView
    }
    Loader {
        anchors.fill: parent
        active: !root.hasCover
        sourceComponent: root.placeholder !== null ? root.placeholder : defaultTile
    }
    Component {
        id: defaultTile
        PreviewDefaultTile {}
    }
}
