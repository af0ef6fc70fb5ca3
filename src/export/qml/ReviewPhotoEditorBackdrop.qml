import QtQuick
import Korvel

// Fades the screen behind the photo editor: while `active` and a page route is pushed over this
// one (`progress`, its animation value 0 to 1), the content fades out over the first 46 % of that
// transition and back in over the last part of its way out. With reduced motion, or inactive, the
// content shows unchanged.
Item {
    id: root
    property bool active: false
    property real progress: 0
    default property alias content: holder.data

    readonly property bool fading: KorvelViewRules.editorBackdropFades(root.active, root.progress, KorvelMotion.reduced)

    Item {
        id: holder
        objectName: root.fading ? "photo-review-backdrop" : ""
        anchors.fill: parent
        opacity: KorvelViewRules.editorBackdropOpacity(root.active, root.progress, KorvelMotion.reduced)
    }
}
