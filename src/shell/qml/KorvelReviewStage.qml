import QtQuick
import Korvel

// The workflow's review stage until the wizard's frame hosts the review: the pinned title over
// the horizontal review, and the review in the review scroll view, at most 1100 wide with 20
// (compact) or 40 at the sides.
Item {
    id: root
    property var view: null
    // Where the scroll view starts (for looking at the lower part of a review).
    property real initialScroll: 0
    readonly property bool compact: width < 650
    readonly property real inset: compact ? 20 : 40
    readonly property bool pinned: view !== null && view.horizontal

    Binding { target: root.view; property: "availableWidth"; value: root.width; when: root.view !== null && root.width > 0 }
    Binding { target: root.view; property: "availableHeight"; value: root.height; when: root.view !== null && root.height > 0 }

    Item {
        id: titleBox
        objectName: "horizontal-review-title"
        visible: root.pinned
        x: root.inset
        width: root.width - 2 * root.inset
        height: root.pinned ? root.view.titleHeight : 0
        KorvelReviewContent {
            y: 8
            node: root.pinned ? root.view.title : ({})
            view: root.view
            availableWidth: titleBox.width
        }
    }

    KorvelReviewSnapScrollView {
        id: scroll
        objectName: root.view !== null ? "workflow-scroll-4-" + root.view.projectId : "workflow-scroll-4-"
        anchors.top: titleBox.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        snap: root.pinned
        contentWidth: width
        contentHeight: review.height + 40
        onContentHeightChanged: if (root.initialScroll > 0) contentY = Math.min(root.initialScroll, Math.max(0, contentHeight - height))
        KorvelReview {
            id: review
            y: root.pinned ? 0 : 20
            x: root.pinned ? root.inset : Math.max(root.inset, (scroll.width - 1100) / 2)
            width: root.pinned ? scroll.width - 2 * root.inset : Math.min(1100, scroll.width - 2 * root.inset)
            view: root.view
            viewport: scroll
            snapper: scroll.snapper
        }
    }
}
