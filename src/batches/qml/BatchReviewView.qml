pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The batch review: one page per ready slideshow, paged vertically, each its photo review card;
// an empty state until photos arrive. `review` is its BatchReview; `scope` the photos' library.
Item {
    id: root
    objectName: "batch-review"
    property var review: null
    property string scope: ""
    property real bottomInset: 8
    readonly property bool ready: review !== null
    readonly property real position: ready ? review.pager.position : 0
    clip: true

    // Reads `review` itself: `ready` may not have followed a new review yet.
    function sync() { if (review !== null) review.setExtent(pager.height) }
    onReviewChanged: sync()

    Column {
        objectName: "batch-review-empty"
        visible: root.ready && root.review.empty
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        spacing: 10
        KorvelNavIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 44
            height: 44
            name: "image"
            ink: KorvelTheme.onSurfaceVariant
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.ready ? root.review.emptyTitle : ""
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 22
            font.weight: Font.Bold
            wrapMode: Text.Wrap
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.ready ? root.review.emptyText : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
    }

    // The classic layout's header: where the user is and a step each way.
    Row {
        id: classicHeader
        visible: root.ready && !root.review.photoFirst && !root.review.empty
        height: visible ? 40 : 0
        x: 16
        spacing: 8
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: root.ready ? root.review.header : ""
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
        ToolButton {
            text: "↑"
            enabled: root.ready && root.review.previousEnabled
            ToolTip.visible: hovered
            ToolTip.text: "Previous slideshow"
            onClicked: root.review.moveToPage(root.review.index - 1)
        }
        ToolButton {
            text: "↓"
            enabled: root.ready && root.review.nextEnabled
            ToolTip.visible: hovered
            ToolTip.text: "Next slideshow"
            onClicked: root.review.moveToPage(root.review.index + 1)
        }
    }

    KorvelKeyboard {
        id: pager
        objectName: "batch-review-projects"
        visible: root.ready && !root.review.empty
        anchors.top: classicHeader.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        active: true
        autofocus: false
        onVerticalStep: (direction) => root.review.verticalStep(direction)
        onHeightChanged: root.sync()

        Repeater {
            model: root.ready ? root.review.cards : []
            delegate: Item {
                id: page
                required property var modelData
                required property int index
                readonly property real offset: index - root.position
                // Neighbours are built only while they show (ahead of time in the Android variant).
                readonly property bool near: Math.abs(offset) < (root.ready && root.review.android ? 1.01 : 0.999)
                width: pager.width
                height: pager.height
                y: offset * height
                visible: near
                Accessible.name: "Slideshow " + (index + 1) + " of " + (root.ready ? root.review.count : 0)
                BatchPhotoReviewCard {
                    width: Math.min(720, page.width)
                    height: page.height
                    anchors.horizontalCenter: parent.horizontalCenter
                    card: page.modelData
                    scope: root.scope
                    bottomInset: root.bottomInset
                }
            }
        }

        // As the photos' swipe: a swipe taken stays this pager's, and only a release flings.
        DragHandler {
            target: null
            xAxis.enabled: false
            yAxis.enabled: true
            grabPermissions: PointerHandler.CanTakeOverFromItems | PointerHandler.CanTakeOverFromHandlersOfDifferentType
            property real lastY: 0
            property real endSpeed: 0
            onActiveChanged: {
                if (!root.ready) return
                if (active) {
                    lastY = 0
                    root.review.pager.dragStart()
                } else {
                    endSpeed = centroid.velocity.y
                }
            }
            onTranslationChanged: {
                if (!root.ready || !active) return
                root.review.pager.dragUpdate(translation.y - lastY)
                lastY = translation.y
            }
            onGrabChanged: (transition, point) => {
                if (!root.ready) return
                if (transition === PointerDevice.UngrabExclusive) root.review.pager.dragEnd(endSpeed)
                else if (transition === PointerDevice.CancelGrabExclusive) root.review.pager.dragCancel()
            }
        }
    }
}
