import QtQuick
import Korvel

// Fades the screen behind the photo editor: while `active` and a page route is pushed over this
// one (`progress`, its animation value 0 to 1), the content fades out over the first 46 % of that
// transition and back in over the last part of its way out. With reduced motion, or inactive, the
// content shows unchanged; inactive, while a page fades in or out over it, it shows as a picture.
Item {
    id: root
    property bool active: false
    property real progress: 0
    default property alias content: holder.data
    // How long the screen stands untouched before its picture is taken again.
    property int takeAfterMs: 250
    // The screen's own page rests (not on its way in or out): only then is a picture taken ahead.
    property bool resting: true

    readonly property bool fading: KorvelViewRules.editorBackdropFades(root.active, root.progress, KorvelMotion.reduced)
    readonly property real shown: KorvelViewRules.editorBackdropOpacity(root.active, root.progress, KorvelMotion.reduced)
    // Part way: the content is drawn once into a picture that each frame only blends. The software
    // renderer otherwise blended every card, photo and shadow of the page at each step, and a live
    // layer would draw the whole page again at each frame of a connection badge's ripple.
    // Another page fading in or out over this one (the export's chooser) has it drawn under each of
    // its frames, so it shows as a picture too.
    readonly property bool covered: !root.active && !KorvelMotion.reduced && root.progress > 0 && root.progress < 1
    // The screen's own page on its way out: the picture stands for it, blended by its route, which
    // otherwise blended every card of the page over the screen under it at each frame.
    property bool leaving: false
    readonly property bool blending: (root.shown > 0 && root.shown < 1) || root.covered || (root.leaving && !KorvelMotion.reduced)
    // The picture is taken while the screen stands, a moment after it last changed, so that a fade
    // finds it ready: drawing the whole page into it is most of a frame, which a fade's frames
    // cannot spare (taken as the chooser's fade started, it drew two full-size pictures in its
    // first frame). It is kept, buffer and all, until the screen tells a change (`retake`,
    // `forget`) or takes another size.
    property bool pictureCurrent: false
    // What the screen shows stands elsewhere than in the picture (its list scrolled), as the screen
    // binds it: the picture is not current meanwhile, and is again once it stands back there.
    property bool away: false
    readonly property bool current: root.pictureCurrent && !root.away
    onAwayChanged: if (root.away && !root.blending) quiet.restart()
    // The picture is taken now: what the screen shows that moves on its own is marked as it holds it.
    signal taken()
    function take() {
        upper.take()
        lower.take()
        root.halvesDue = 0
        root.pictureCurrent = true
        root.stale = false
        root.changedUnder = false
        root.taken()
    }
    // Taken ahead, the picture is drawn in two halves, a frame each: the whole page in one frame
    // held its turn 4.6-5.8 ms. It is current once both are drawn; a fade that starts before takes
    // it whole, and a change told meanwhile leaves it to be taken again.
    property int halvesDue: 0
    function takeAhead() {
        upper.take()
        root.halvesDue = 2
        root.changedUnder = false
        root.taken()
    }
    Connections {
        target: root.Window.window
        enabled: root.halvesDue > 0
        function onFrameSwapped() {
            if (root.halvesDue === 2) {
                lower.take()
                root.halvesDue = 1
                return
            }
            root.halvesDue = 0
            root.pictureCurrent = true
            root.stale = false
        }
    }
    // The screen tells every change it shows, those under the editor too (`forgetUnder`): once the
    // editor has gone back over a screen that told none, the picture still holds and is kept,
    // instead of being taken again as the fade ends (most of a frame for a page of photos).
    property bool tellsChanges: false
    property bool changedUnder: false
    // Taken again once the editor has gone; a fade that starts meanwhile still blends the picture.
    function forgetUnder() { root.changedUnder = true }
    property bool editorFade: false
    onActiveChanged: if (root.active) root.editorFade = true
    // A fade that starts without a current picture takes it in its first frame, which shows the
    // content as it stands (drawn already, so that frame draws nothing of it again); the fade
    // shows the picture from the next.
    property bool waiting: false
    readonly property bool pictured: root.blending && !root.waiting
    Connections {
        target: root.Window.window
        enabled: root.waiting
        function onFrameSwapped() { root.waiting = false }
    }
    function retake() {
        root.forget()
        if (root.blending) root.take()
    }
    // Something the screen shows changed (a photo came, a block was made, it was scrolled): a fade
    // already under way keeps its picture, the next one finds a new one.
    function forget() {
        root.pictureCurrent = false
        root.halvesDue = 0
        if (!root.blending) quiet.restart()
    }
    // Something moved on its own (the dock's entrance, its hand-over to a page over the screen): a
    // fade that starts meanwhile still blends the picture, which is taken again once it rests.
    property bool stale: false
    function refresh() {
        root.stale = true
        root.halvesDue = 0
        if (!root.blending) quiet.restart()
    }
    // What moved is back as the picture holds it (the dock handed over to the editor and back).
    function settled() { root.stale = false }
    onRestingChanged: if (root.resting && (root.stale || !root.current)) quiet.restart()
    onWidthChanged: root.retake()
    onHeightChanged: root.retake()
    Timer {
        id: quiet
        interval: root.takeAfterMs
        onTriggered: {
            if (!root.blending && root.resting && (root.stale || !root.current) && !KorvelMotion.reduced)
                root.takeAhead()
        }
    }
    Component.onCompleted: quiet.restart()

    Item {
        id: holder
        objectName: root.fading ? "photo-review-backdrop" : ""
        anchors.fill: parent
        opacity: root.waiting ? 1 : root.shown
    }

    // Drawn nowhere while the content shows live (inside no room, not hidden: a hidden picture is
    // not taken), full size while it stands for the content; the picture is the content at its
    // full strength, drawn at the content's opacity. Under the software renderer `drawn` draws it,
    // in the frame that takes it and without an upright copy; elsewhere the source shows itself.
    Item {
        id: room
        width: root.pictured ? root.width : 0
        height: root.pictured ? root.height : 0
        clip: true
        // The halves meet on a whole pixel.
        PictureBand {
            id: upper
            width: root.width
            height: Math.floor(root.height / 2)
            source: holder
            hides: root.pictured
            shown: root.shown
        }
        PictureBand {
            id: lower
            y: upper.height
            width: root.width
            height: root.height - upper.height
            source: holder
            hides: root.pictured
            shown: root.shown
        }
    }

    // One band of the picture: the part of `source` under it, drawn at `shown`.
    component PictureBand: Item {
        id: band
        property Item source: null
        property bool hides: false
        property real shown: 1
        // Hidden until first taken: a picture is drawn as it joins the window, which for the
        // screen's own page was the first frame of its way in (a fresh buffer, most of it page
        // faults), for a picture that the one taken once it stands replaces.
        property bool taken: false
        visible: band.taken
        function take() {
            band.taken = true
            picture.scheduleUpdate()
        }
        ShaderEffectSource {
            id: picture
            width: drawn.drawing ? 0 : band.width
            height: drawn.drawing ? 0 : band.height
            sourceItem: band.source
            // An empty rectangle would stand for the whole source.
            sourceRect: Qt.rect(0, band.y, Math.max(1, band.width), Math.max(1, band.height))
            hideSource: band.hides
            live: false
            textureMirroring: drawn.drawing ? ShaderEffectSource.NoMirroring : ShaderEffectSource.MirrorVertically
            opacity: band.shown
            // The page's own route slides it by fractions of a pixel on its way out, where a smooth
            // picture is drawn through the slow filtered path, and blurred.
            smooth: false
        }
        KorvelLayerPicture {
            id: drawn
            width: band.width
            height: band.height
            source: picture
            opacity: band.shown
            smooth: false
        }
    }
    onBlendingChanged: {
        // A change told just before the fade: taken in its first frame.
        if (root.blending && !root.current) {
            root.waiting = true
            root.take()
        }
        if (!root.blending) root.waiting = false
        // Once the content shows live again it may have changed unseen under the fade: taken again
        // once it stands. Under a standing page (progress 1) the picture stays.
        const kept = root.tellsChanges && root.editorFade && root.current && !root.changedUnder
        if (!root.blending && root.progress <= 0) {
            root.editorFade = false
            if (!kept) root.forget()
            else if (root.stale) quiet.restart()
        } else if (!root.blending && root.stale) quiet.restart()
    }
}
