import QtQuick
import Korvel
// Delegates reach the outer items by id and read descriptor maps and loaded items by name,
// which this Qt's linter cannot resolve: those checks are off for this file.
// qmllint disable unqualified property deferred-property-id type compiler

// One review view descriptor (a map made by the review's C++ builders) drawn by the delegate of
// its kind; `view` takes the buttons' presses (`trigger(action)`) and lends the page storage.
Loader {
    id: root
    property var node: ({})
    property var view: null
    // A card's queue: its top-level parts are made one by one at their turns (see KorvelReviewNode).
    property KorvelBuildQueue builds: null
    property real availableWidth: parent ? parent.width : 0
    width: availableWidth
    // The width its content would take on its own (a button's, a chip's); else the given width.
    readonly property real naturalWidth: item && item.naturalWidth !== undefined ? item.naturalWidth : availableWidth
    // The node reads `node` and `view` from this loader, its parent; the loader's width sizes it.
    source: "KorvelReviewNode.qml"
}
