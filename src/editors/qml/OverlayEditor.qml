import QtQuick
import QtQuick.Controls
import Korvel

// The classic full-screen editor of one photo's callouts: a top bar, the photo row with its quick
// tools, the tools panel beside or under it, and in the expanded layout a zoom bar. Every
// decision is the editor's; this file only lays it out.
Item {
    id: root
    property OverlayEditorView editor: null

    // Set by the route; the photo editor's route leaves its fade to the page while it moves (at
    // rest 1, 1 and false). Then the page is drawn once into a picture that each frame only
    // blends, instead of painting every control of the page again at each step of the fade. The
    // chrome starts at none: the route tells the page it moves before it tells the chrome, and a
    // picture was made and let go in the turn of the press.
    property real routeChrome: 0
    property real routeProgress: 1
    property bool routeMoving: false
    opacity: root.routeMoving ? root.routeChrome : 1
    // Not while the fade still hides the page (its first 22 %): the screen made over those turns
    // would be drawn into the picture again at each of them, and nobody sees it.
    readonly property bool pictured: root.routeMoving && root.routeChrome > 0

    Rectangle {
        id: face
        anchors.fill: parent
        color: KorvelTheme.background

        // The editor covers the screen it opened from: no hover, press or wheel reaches that screen.
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => wheel.accepted = true
        }

        // Built with the editor already set, so that no binding ever sees it missing; made in a
        // turn of its own after the page's, not in the turn of the press.
        Loader {
            id: screenLoader
            anchors.fill: parent
            asynchronous: true
        }
    }

    // Drawn in the frame that takes it: as an item layer the way back's first frame showed nothing
    // of the page under the software renderer.
    KorvelLivePicture {
        width: root.pictured ? root.width : 0
        height: root.pictured ? root.height : 0
        sourceItem: face
        shown: root.pictured
    }
    property bool built: false
    onEditorChanged: if (built) load()
    function load() {
        if (root.editor !== null)
            screenLoader.setSource("OverlayEditorScreen.qml", { editor: root.editor })
        else
            screenLoader.source = ""
    }

    // The app's editor bar follows every rebuild, once the frame is drawn.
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
