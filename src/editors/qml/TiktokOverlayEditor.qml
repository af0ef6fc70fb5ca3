import QtQuick
import Korvel

// The TikTok-style full-screen editor of one photo's callouts, as its page route shows it. The
// route tells it how far its transition is: the page's chrome fades while the photo flies.
Item {
    id: root
    property TiktokOverlayEditorView editor: null
    // The root view, which opens the editor shortcut dialog.
    property var owner: null
    function openShortcuts() {
        if (root.owner !== null && root.owner !== undefined) root.owner.openEditorShortcuts()
    }
    // Set by the photo editor's route while it moves; at rest 1, 1 and false.
    property real routeChrome: 1
    property real routeProgress: 1
    property bool routeMoving: false

    // The editor covers the screen it opened from: no hover, press or wheel reaches that screen.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }

    // Built with the editor already set, so that no binding ever sees it missing.
    Loader {
        id: screenLoader
        anchors.fill: parent
        focus: true
        // The keys are the editor's from the moment it shows: Esc, the arrows, undo.
        onLoaded: screenLoader.forceActiveFocus()
    }
    property bool built: false
    onEditorChanged: if (built) load()
    function load() {
        if (root.editor !== null)
            screenLoader.setSource("TiktokOverlayEditorScreen.qml", { editor: root.editor, page: root })
        else
            screenLoader.source = ""
    }

    // The route's immersive mark follows the first frame and every rebuild.
    Connections {
        target: root.editor
        function onChanged() { publish.restart() }
    }
    Timer { id: publish; interval: 0; onTriggered: if (root.editor !== null) root.editor.publishNavigation() }
    Component.onCompleted: {
        built = true
        load()
        publish.restart()
    }
}
