import QtQuick
import Korvel

// Fades the screen behind the photo editor: while `active` and a route is being pushed over it
// (`progress` runs 0 to 1), the content fades out over the first 46 % of that transition. With
// reduced motion, or inactive, the content shows unchanged.
Item {
    id: root
    property bool active: false
    property real progress: 0
    default property alias content: holder.data

    readonly property bool fading: root.active && !KorvelMotion.reduced && root.progress > 0
    readonly property real t: Math.min(1, root.progress / 0.46)

    Item {
        id: holder
        objectName: root.fading ? "photo-review-backdrop" : ""
        anchors.fill: parent
        opacity: root.fading ? 1 - (1 - Math.pow(1 - root.t, 3)) : 1
    }
}
