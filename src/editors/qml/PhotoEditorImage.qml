import QtQuick
import Korvel

// The editor's photo as one end of the shared photo transition. Without a tag, or when the
// platform asks for reduced animations, only the interactive child shows. Otherwise the view is
// registered under its tag, and while `flying` the flight view stands in for the child at the
// transition's progress (0 at the review screen, 1 in the editor), on the straight line from the
// other view of the tag to this one.
Item {
    id: root

    property string tag: ""
    property real progress: 1
    property bool flying: false
    // The interactive child (the canvas).
    default property alias content: child.data
    // The photo with its callouts and nothing else.
    property alias flight: flightBox.data

    readonly property bool transitions: root.tag !== "" && !KorvelMotion.reduced

    Item {
        id: child
        anchors.fill: parent
        visible: !(root.transitions && root.flying)
    }

    // The other end of the flight (the review's photo), when it is still shown.
    readonly property Item source: root.transitions && root.flying ? PhotoEditorTransitions.findOther(root.tag, root) : null
    // On the straight line from the source's rectangle (progress 0) to this one's (1).
    readonly property rect flightRect: {
        const t = Math.max(0, Math.min(1, root.progress))
        if (root.source === null)
            return Qt.rect(0, 0, root.width, root.height)
        const s = root.source.mapToItem(root, 0, 0, root.source.width, root.source.height)
        return Qt.rect(s.x + (0 - s.x) * t, s.y + (0 - s.y) * t,
                       s.width + (root.width - s.width) * t, s.height + (root.height - s.height) * t)
    }

    Item {
        id: flightBox
        x: root.flightRect.x
        y: root.flightRect.y
        width: root.flightRect.width
        height: root.flightRect.height
        visible: root.transitions && root.flying
    }

    property string registeredTag: ""
    function register() {
        if (root.registeredTag !== "")
            PhotoEditorTransitions.remove(root.registeredTag, root);
        root.registeredTag = root.transitions ? root.tag : "";
        if (root.registeredTag !== "")
            PhotoEditorTransitions.add(root.registeredTag, root);
    }
    onTransitionsChanged: root.register()
    onTagChanged: root.register()
    Component.onCompleted: root.register()
    Component.onDestruction: {
        if (root.registeredTag !== "")
            PhotoEditorTransitions.remove(root.registeredTag, root);
    }
}
