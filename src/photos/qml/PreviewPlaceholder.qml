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
    // The default tile's marks alone (PreviewDefaultTile.bare).
    property bool bare: false

    value: root.model ? root.model.loadGeneration : 0
    onPainted: if (root.model !== null) root.model.painted(root.model.loadGeneration)
    Loader {
        anchors.fill: parent
        sourceComponent: root.placeholder !== null ? root.placeholder : defaultTile
    }
    KorvelGridLoadingBar {
        visible: root.usable
        // Written so that it compiles to C++: read by the script, the photo's identity became a script
        // string at each change of the view's state, the most of what a grid's scroll left to collect.
        load: root.model ? root.model.photo : ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 3
    }
    Component {
        id: defaultTile
        PreviewDefaultTile { bare: root.bare }  // qmllint disable unqualified
    }
}
