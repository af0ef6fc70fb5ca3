import QtQuick
import Korvel

// The editor's photo as one end of the shared photo transition. Without a tag, or when the
// platform asks for reduced animations, only the interactive child shows. Otherwise the view is
// registered under its tag, and while `flying` the flight view stands in for the child at the
// transition's progress (0 at the review screen, 1 in the editor).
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

    Item {
        id: flightBox
        anchors.fill: parent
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
