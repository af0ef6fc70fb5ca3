import QtQuick
import Korvel

// One review view descriptor (a map made by the review's C++ builders) drawn by the delegate of
// its kind; `view` takes the buttons' presses (`trigger(action)`) and lends the page storage.
Loader {
    id: root
    property var node: ({})
    property var view: null
    property real availableWidth: parent ? parent.width : 0
    width: availableWidth
    // The width its content would take on its own (a button's, a chip's); else the given width.
    readonly property real naturalWidth: item && item.naturalWidth !== undefined ? item.naturalWidth : availableWidth
    source: "KorvelReviewNode.qml"
    onLoaded: {
        item.node = Qt.binding(function() { return root.node })
        item.view = Qt.binding(function() { return root.view })
        item.width = Qt.binding(function() { return root.availableWidth })
    }
}
