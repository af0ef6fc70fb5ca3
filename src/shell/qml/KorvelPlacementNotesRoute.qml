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
    Component.onCompleted: notes.ask()
}
