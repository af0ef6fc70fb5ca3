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
    // The default placeholder's marks alone, over a fill drawn under the view.
    property bool barePlaceholder: false
    property bool cover: true
    // Without anything to load (a slide without id or asset) only the placeholder shows.
    property bool usable: true
    readonly property bool waiting: !frame.model || (!frame.model.hasPicture && !frame.model.failed)
    readonly property bool failed: !!frame.model && frame.model.failed

    KorvelPreviewPicture {
        objectName: "previewPicture"
        anchors.fill: parent
        // A mounted picture is the turned card, drawn upright by a view that is not turned.
        visible: !!frame.model && frame.model.hasPicture && !frame.model.mountedPicture
        model: frame.model
        cover: frame.cover
    }
    // The placeholder is built the first time the view waits and kept from then on, shown only
    // while it waits: a grid's tile that changes photo as it scrolls shows and hides it instead of
    // building and deleting it each time. A view shown from memory never builds it.
    // Off, a placeholder kept while its picture shows goes, and is made again only for a photo
    // that waits: a view hidden at a rest keeps its pictures, and a kept placeholder is a dozen
    // objects that every script collection marks.
    property bool keepsPlaceholder: true
    onKeepsPlaceholderChanged: if (!keepsPlaceholder) placeholder.kept = false
    Loader {
        id: placeholder
        property bool kept: false
        objectName: "previewPlaceholder"
        anchors.fill: parent
        active: frame.waiting || (kept && frame.keepsPlaceholder)
        visible: frame.waiting
        sourceComponent: waitingTile
        onLoaded: kept = true
    }
    // The failure view covers an older picture kept on screen.
    Loader {
        objectName: "previewFailure"
        anchors.fill: parent
        active: frame.failed
        sourceComponent: frame.failureView !== null ? frame.failureView : defaultTile
    }
    Component {
        id: waitingTile
        PreviewPlaceholder {
            model: frame.model  // qmllint disable unqualified
            placeholder: frame.placeholder  // qmllint disable unqualified
            usable: frame.usable  // qmllint disable unqualified
            bare: frame.barePlaceholder  // qmllint disable unqualified
        }
    }
    Component {
        id: defaultTile
        PreviewDefaultTile {}
    }
}
