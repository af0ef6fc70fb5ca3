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

    readonly property bool fading: KorvelViewRules.editorBackdropFades(root.active, root.progress, KorvelMotion.reduced)
    readonly property real shown: KorvelViewRules.editorBackdropOpacity(root.active, root.progress, KorvelMotion.reduced)
    // Part way: the content is drawn once into a picture that each frame only blends. The software
    // renderer otherwise blended every card, photo and shadow of the page at each step, and a live
    // layer would draw the whole page again at each frame of a connection badge's ripple.
    // Another page fading in or out over this one (the export's chooser) has it drawn under each of
    // its frames, so it shows as a picture too, taken again when the screen tells a change.
    readonly property bool covered: !root.active && !KorvelMotion.reduced && root.progress > 0 && root.progress < 1
    readonly property bool blending: (root.shown > 0 && root.shown < 1) || root.covered
    // The picture is kept between a cover's fade in and its fade out: under the standing cover the
    // screen changes only when it tells so (`retake`) or when its size does.
    property bool pictureCurrent: false
    function take() {
        picture.scheduleUpdate()
        root.pictureCurrent = true
    }
    function retake() {
        root.pictureCurrent = false
        if (root.blending) root.take()
    }
    // Something the screen shows came without a change it tells (a photo, a callout's picture, a
    // block made late): the picture stays for a fade already under way, the next fade takes a new one.
    function forget() { root.pictureCurrent = false }
    onWidthChanged: root.retake()
    onHeightChanged: root.retake()

    Item {
        id: holder
        objectName: root.fading ? "photo-review-backdrop" : ""
        anchors.fill: parent
        opacity: root.shown
    }

    // Taken afresh at each fade, so that each shows the content as it stands then, except a cover's
    // fade out after its fade in; the picture is the content at its full strength, drawn at the
    // content's opacity.
    ShaderEffectSource {
        id: picture
        anchors.fill: parent
        visible: root.blending
        // Held under a standing cover only, so the live screen has no second renderer following it.
        sourceItem: root.blending || root.pictureCurrent ? holder : null
        hideSource: root.blending
        live: false
        opacity: root.shown
    }
    onBlendingChanged: {
        if (root.blending && !root.pictureCurrent) root.take()
        // Once the content shows live again it may change unseen by the picture: the next fade
        // takes it afresh. Under a standing cover (progress 1) it stays.
        if (!root.blending && (root.active || root.progress < 1)) root.pictureCurrent = false
    }
    onActiveChanged: root.pictureCurrent = false
}
