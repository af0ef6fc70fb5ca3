import QtQuick
import Korvel

// The details of the selected photo: at least one viewport high, growing from 97.5 % to full
// size about its top centre as the review scroll view moves towards them.
Item {
    id: details
    // The review scroll view's snapper (KorvelReviewSnapScrollView.snapper).
    property KorvelReviewSnap snapper: null
    property real minHeight: 0
    default property alias content: holder.data

    implicitHeight: Math.max(minHeight, holder.childrenRect.height)

    Item {
        id: holder
        width: details.width
        height: details.height
        transform: Scale {
            origin.x: details.width / 2
            origin.y: 0
            xScale: details.snapper !== null ? details.snapper.detailsScale : 1
            yScale: xScale
        }
    }
}
