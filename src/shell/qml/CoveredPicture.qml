import QtQuick
import Korvel

// A picture of `source` for its fade back in from under a cover. Placed over the source in the
// same parent. While `covered` (the source hidden under another page) the picture is taken in
// turns of its own once the cover has stood a moment, and kept while the source tells no change (`forget`) and keeps its size; while
// `showing` it stands for the source, which is not drawn, so each frame of a fade only blends it.
// A fade that comes without a kept picture takes one as it starts. Once the source shows live
// again the picture is let go: the source then changes unseen by it.
Item {
    id: root
    property Item source: null
    property bool covered: false
    property bool showing: false
    // The source is set a while before the picture is taken: following the source walks all its
    // items (hidden ones too) once, and the first drawing of a large source is a turn's worth.
    property int followAfterMs: 600
    property int takeAfterMs: 150
    // Pages stand over the source's cover: the source cannot show again before they go, and what
    // changes under them is taken once they have gone, not at each change (an export's busy state
    // under its chooser, an editor's save).
    property bool overlaid: false
    // The picture follows the source, and shows it as it stands.
    property bool held: false
    property bool current: false

    function forget() {
        if (root.covered) root.current = false
        // A change told while the picture stands in (the dashboard's read as it shows again)
        // is in the fade's next frame.
        else if (root.held) picture.scheduleUpdate()
    }
    function take() {
        root.held = true
        root.whole = true
        picture.scheduleUpdate()
        root.current = true
    }
    function release() {
        if (root.covered || root.showing) return
        root.held = false
        root.current = false
        root.whole = false
    }
    // The picture covers its source whole from its take on; while it only follows, one pixel of
    // it: a picture's first frame draws its source.
    property bool whole: false
    // The cover may go a moment before the fade starts (the page first, then the fade).
    onCoveredChanged: if (!root.covered) releaseLater.restart()
    Timer {
        id: releaseLater
        interval: 0
        onTriggered: root.release()
    }
    onShowingChanged: {
        if (root.showing && !root.current) root.take()
        root.release()
    }
    Connections {
        target: root.source
        function onWidthChanged() { root.forget() }
        function onHeightChanged() { root.forget() }
    }
    Timer {
        interval: root.followAfterMs
        running: root.covered && !root.overlaid && !root.held
        onTriggered: root.held = true
    }
    Timer {
        interval: root.takeAfterMs
        running: root.covered && !root.overlaid && root.held && !root.current
        onTriggered: root.take()
    }

    // Held, the picture hides the source all along (hidden under the cover anyway), so that the
    // fade's start does not walk all its items to hide it; it stands in for the source from the
    // cover's end until it is let go.
    readonly property bool standsIn: root.held && !root.covered
    // Taken under the cover at the source's size inside no room, so that it is drawn nowhere:
    // a hidden picture, or one of no size, would not be taken at all.
    width: root.standsIn && root.source !== null ? root.source.width : 0
    height: root.standsIn && root.source !== null ? root.source.height : 0
    clip: !root.standsIn
    visible: root.held
    Item {
        id: nothing
        width: 1
        height: 1
    }
    // Under the software renderer `drawn` draws the picture, in the frame that takes it and
    // without an upright copy; elsewhere the source shows itself.
    ShaderEffectSource {
        id: picture
        width: drawn.drawing || root.source === null ? 0 : root.source.width
        height: drawn.drawing || root.source === null ? 0 : root.source.height
        // Let go, the picture follows an empty item instead of none: given none, it gives up its
        // node, and the next cover's first frame set the picture kept from the cover before
        // upright again, full size.
        sourceItem: root.held ? root.source : nothing
        sourceRect: root.whole ? Qt.rect(0, 0, 0, 0) : Qt.rect(0, 0, 1, 1)
        hideSource: true
        live: false
        textureMirroring: drawn.drawing ? ShaderEffectSource.NoMirroring : ShaderEffectSource.MirrorVertically
    }
    KorvelLayerPicture {
        id: drawn
        width: root.source !== null ? root.source.width : 0
        height: root.source !== null ? root.source.height : 0
        source: picture
    }
}
