import QtQuick
import Korvel

// A preview view's placeholder with the loading bar along its bottom edge. Its first paint inside
// the visible clip, once per load generation, starts the deferred read. It exists only while the
// view waits: a view shown from memory never builds it.
KorvelOnPreviewPaint {
    id: root
    property PreviewViewModel model: null
    property Component placeholder: null
    property bool usable: true

    value: root.model !== null ? root.model.loadGeneration : 0
    onPainted: if (root.model !== null) root.model.painted(root.model.loadGeneration)
    Loader {
        anchors.fill: parent
        sourceComponent: root.placeholder !== null ? root.placeholder : defaultTile
    }
    KorvelGridLoadingBar {
        visible: root.usable
        load: root.model !== null ? root.model.photo : ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 3
    }
    Component {
        id: defaultTile
        PreviewDefaultTile {}
    }
}
