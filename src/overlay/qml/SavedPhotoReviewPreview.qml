import QtQuick
import Korvel

// The review view of one saved slide, as its C++ choice says: the rendered overlay image, the
// photo with callouts painted over it, or the plain photo. `choice` is {kind, path, layersJson};
// `scope` names the library the stored paths belong to.
Item {
    id: root
    property var choice: ({ kind: "plain", path: "", layersJson: "[]" })
    property string scope: ""
    // Shown while the photo loads (the slide's grid preview), or none.
    property Component loadingPreview: null
    readonly property bool withCallouts: choice.kind === "callouts"
    readonly property bool ready: photo.ready

    KorvelPhotoView {
        id: photo
        anchors.fill: parent
        scope: root.scope
        path: root.choice.path
        loadingPreview: root.loadingPreview
        PhotoCalloutPreview {
            visible: root.withCallouts
            anchors.fill: parent
            layersJson: root.withCallouts ? root.choice.layersJson : "[]"
        }
    }
}
