import QtQuick
import Korvel

// One photo of the editor's strip from the preview store, cropped to fill. It stands where a
// shared slide thumbnail will.
Item {
    id: root
    // {scope, projectId, slide} of the host's preview; empty: nothing to show.
    property var preview: ({})
    readonly property bool known: root.preview !== undefined && root.preview.slide !== undefined && root.preview.slide !== ""
    KorvelSlidePreview {
        id: store
        scope: root.known ? root.preview.scope : ""
        projectId: root.known ? root.preview.projectId : ""
        slide: root.known ? root.preview.slide : ""
        width: Math.ceil(44 * Screen.devicePixelRatio)
        grid: true
    }
    Image {
        anchors.fill: parent
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        source: root.known ? store.source : ""
    }
}
