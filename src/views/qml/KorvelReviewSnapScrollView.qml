import QtQuick
import Korvel

// The review screens' one vertical scroll view: the photo overview first, the details below,
// with two resting points in its upper part (the top and the details just below the top).
Flickable {
    id: view
    property bool snap: true
    // The first element of the details content.
    property Item detailsAnchor: null
    property real gap: 8
    readonly property alias snapper: snapper

    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    KorvelScrollActivity.notifies: true

    KorvelReviewSnap {
        id: snapper
        flickable: view
        anchor: view.detailsAnchor
        snap: view.snap
        gap: view.gap
    }
}
