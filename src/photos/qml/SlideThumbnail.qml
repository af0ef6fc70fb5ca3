import QtQuick
import Korvel

// The rendered preview (photo and callouts) of one slide, cropped to fill. `slide` is the slide
// record as JSON text; `thumbnailWidth` the logical width asked of the cache (160, 192, 384 or
// 1080); `grid` the cache's small grid level; `retryDelay` in ms, -1 for no retry. Without a
// failure view the placeholder, else the default tile, stands in for a failure.
Item {
    id: root
    // The texts live in the model alone: a script-side string property would keep a new string
    // of the script heap at each change, and a grid's tiles change photo at every scroll.
    property alias scope: thumbnailModel.scope
    property alias projectId: thumbnailModel.projectId
    property alias slide: thumbnailModel.slide
    property int thumbnailWidth: 384
    property bool grid: false
    property int retryDelay: -1
    property int revision: 0
    // Off, a photo not decoded before waits for the workers instead of the frame that builds the view.
    property alias decodesInFrame: thumbnailModel.decodesInFrame
    // On, a photo that takes another's place is drawn a frame after the one that brings it.
    property alias newPhotoWaitsAFrame: thumbnailModel.newPhotoWaitsAFrame
    property Component placeholder: null
    property Component failureView: null
    // The default placeholder draws only its marks: the view under it draws the tile's fill.
    property bool barePlaceholder: false
    // Off, the placeholder goes once the picture shows (PreviewFrame.keepsPlaceholder).
    property alias keepsPlaceholder: frame.keepsPlaceholder
    // The width the layout allows (negative is unbounded); a layout not settled yet, whose
    // arithmetic gives a negative width, asks nothing until the view has its width.
    property real maxWidth: Math.max(0, width)
    readonly property SlideThumbnailModel model: thumbnailModel

    SlideThumbnailModel {
        id: thumbnailModel
        width: root.thumbnailWidth
        grid: root.grid
        retryDelay: root.retryDelay
        revision: root.revision
        maxWidth: root.maxWidth
        devicePixelRatio: Screen.devicePixelRatio
        drawnSize: Qt.size(root.width, root.height)
    }
    PreviewFrame {
        id: frame
        anchors.fill: parent
        model: thumbnailModel
        usable: thumbnailModel.usable
        placeholder: root.placeholder
        failureView: root.failureView ? root.failureView : root.placeholder
        barePlaceholder: root.barePlaceholder
    }
}
