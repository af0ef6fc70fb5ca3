import QtQuick
import Korvel

// The three states of a preview view over its model: the placeholder with a loading bar along
// its bottom edge (PreviewPlaceholder: its first visible paint starts the deferred read), the
// decoded picture, or the failure view. A newer picture replaces the old one only once decoded.
Item {
    id: frame
    // The view's model; none draws only the placeholder.
    property PreviewViewModel model: null
    property Component placeholder: null
    property Component failureView: null
    property bool cover: true
    // Without anything to load (a slide without id or asset) only the placeholder shows.
    property bool usable: true
    readonly property bool waiting: frame.model === null || (!frame.model.hasPicture && !frame.model.failed)

    // Built only while waiting, so views shown from memory carry no placeholder, bar or paint
    // watch.
    Loader {
        id: waitingView
        objectName: "previewPlaceholder"
        anchors.fill: parent
        active: frame.waiting
        source: "PreviewPlaceholder.qml"
    }
    Binding {
        target: waitingView.item
        property: "model"
        value: frame.model
        when: waitingView.item !== null
    }
    Binding {
        target: waitingView.item
        property: "placeholder"
        value: frame.placeholder
        when: waitingView.item !== null
    }
    Binding {
        target: waitingView.item
        property: "usable"
        value: frame.usable
        when: waitingView.item !== null
    }
    KorvelPreviewPicture {
        objectName: "previewPicture"
        anchors.fill: parent
        visible: frame.model !== null && frame.model.hasPicture
        model: frame.model
        cover: frame.cover
    }
    Loader {
        objectName: "previewFailure"
        anchors.fill: parent
        active: frame.model !== null && frame.model.failed
        sourceComponent: (frame.failureView !== null ? frame.failureView : defaultTile)
    }
    Component {
        id: defaultTile
        PreviewDefaultTile {}
    }
}
