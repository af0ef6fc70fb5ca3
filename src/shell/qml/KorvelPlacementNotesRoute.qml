import QtQuick
import Korvel

// The placement notes dialog as a dialog route: it opens once shown and finishes its route with
// the notes (a text, possibly empty) or with nothing when cancelled.
Item {
    id: root
    property CreationDialogRoute route: null
    property int engine: 11
    property int photoCount: 1

    KorvelPlacementNotesDialog {
        id: notes
        objectName: "placementNotesRoute"
        engine: root.engine
        photoCount: root.photoCount
        onPlanned: (text) => { if (root.route) root.route.finish(text) }
        onCancelled: { if (root.route) root.route.finish(null) }
    }
    // Opens once the route stands in a window: a popup has nowhere to open before.
    property bool asked: false
    readonly property bool placed: root.Window.window !== null
    function openOnce() {
        if (root.asked || !root.placed) return
        root.asked = true
        notes.ask()
    }
    onPlacedChanged: root.openOnce()
    Component.onCompleted: root.openOnce()
}
