import QtQuick
import Korvel

// The three states of a preview view over its model: the placeholder with a loading bar along
// its bottom edge (its first visible paint starts the deferred read), the decoded picture, or
// the failure view. A newer picture replaces the old one only once decoded.
Item {
    id: frame
    required property PreviewViewModel model
    property Component placeholder: null
    property Component failureView: null
    property bool cover: true
    // Without anything to load (a slide without id or asset) only the placeholder shows.
    property bool usable: true
    readonly property bool waiting: !frame.model.hasPicture && !frame.model.failed

    KorvelOnPreviewPaint {
        objectName: "previewPlaceholder"
        anchors.fill: parent
        visible: frame.waiting
        value: frame.model.loadGeneration
        onPainted: frame.model.painted(frame.model.loadGeneration)
        Loader {
            anchors.fill: parent
            active: frame.waiting
            sourceComponent: (frame.placeholder !== null ? frame.placeholder : defaultTile)
        }
        KorvelGridLoadingBar {
            visible: frame.usable
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 3
        }
    }
    KorvelPreviewPicture {
        objectName: "previewPicture"
        anchors.fill: parent
        visible: frame.model.hasPicture
        model: frame.model
        cover: frame.cover
    }
    Loader {
        objectName: "previewFailure"
        anchors.fill: parent
        active: frame.model.failed
        sourceComponent: (frame.failureView !== null ? frame.failureView : defaultTile)
    }
    Component {
        id: defaultTile
        PreviewDefaultTile {}
    }
}
