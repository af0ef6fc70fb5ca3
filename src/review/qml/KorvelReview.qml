import QtQuick
import QtQuick.Controls
import Korvel
// Delegates reach the outer items by id and read descriptor maps and loaded items by name,
// which this Qt's linter cannot resolve: those checks are off for this file.
// qmllint disable unqualified property deferred-property-id type compiler

// The review of the open project, drawn from its model (`view`, a ReviewViewModel): vertically a
// header, the grid of photo cards and a footer; horizontally the photo viewer above the details
// panel. It does not scroll by itself: the page that holds it gives its scroll view as
// `viewport` (rows of the grid are built near it) and `snapper` (the details panel's growth).
Column {
    id: root
    property var view: null
    property Flickable viewport: null
    property KorvelReviewSnap snapper: null
    readonly property bool horizontal: view !== null && view.horizontal
    // Set once the page that held the review is out of sight: its cards go one a turn, then its
    // blocks, last first, so no turn frees all of it; `letGoDone` follows.
    property bool leaving: false
    signal letGoDone()
    onLeavingChanged: if (leaving) cardBuilds.letGo()
    spacing: 0

    // Vertical layout. Its blocks (each header block, the grid, each footer block) are made one a
    // turn in the turns after the review's push, top first, and the grid's cards a few a turn, so
    // no turn makes the whole review (nor the push's turn any of it); once made they stay.
    // Its blocks follow `shown`, not `visible`: a review hidden under the page that uncovered it
    // keeps them (hiding it let every block and card go in the back's own turn).
    Column {
        id: vertical
        readonly property bool shown: root.view !== null && !root.horizontal && !root.view.empty
        visible: shown
        width: root.width
        spacing: 12
        readonly property int headerCount: shown ? root.view.headerCount : 0
        readonly property int blockCount: shown ? headerCount + 1 + root.view.footerCount : 0
        property int made: 0
        function makeNext() {
            if (made >= blockCount || root.leaving) return
            made += 1
            if (made < blockCount) Qt.callLater(vertical.makeNext)
        }
        function dropNext() {
            if (made <= 0) {
                root.letGoDone()
                return
            }
            made -= 1
            Qt.callLater(vertical.dropNext)
        }
        onBlockCountChanged: if (made < blockCount) Qt.callLater(vertical.makeNext)
        Component.onCompleted: if (made < blockCount) Qt.callLater(vertical.makeNext)
        Repeater {
            model: vertical.shown ? root.view.header : []
            KorvelReviewContent {
                required property var modelData
                required property int index
                active: index < vertical.made
                node: modelData
                view: root.view
                availableWidth: vertical.width
            }
        }
        SliverPhotoRows {
            objectName: "reviewPhotoGrid"
            width: vertical.width
            itemCount: vertical.shown && vertical.made > vertical.headerCount ? root.view.cardCount : 0
            columnsFor: function(w) { return root.view !== null ? root.view.gridColumns(w) : 1 }
            spacing: 16
            runSpacing: 20
            viewport: root.viewport
            builds: KorvelBuildQueue {
                id: cardBuilds
                objectName: "reviewCardBuilds"
                sliceMs: 3
                onLetGoDone: vertical.dropNext()
            }
            delegate: KorvelReviewContent {
                property int itemIndex: -1
                builds: cardBuilds
                node: itemIndex >= 0 && root.view !== null && itemIndex < root.view.cardCount ? root.view.card(itemIndex) : ({})
                view: root.view
            }
        }
        Repeater {
            model: vertical.shown ? root.view.footer : []
            KorvelReviewContent {
                required property var modelData
                required property int index
                active: vertical.headerCount + 1 + index < vertical.made
                node: modelData
                view: root.view
                availableWidth: vertical.width
            }
        }
    }

    // The strip's widths: the photos it shows at rest load as they show, and the look-ahead of
    // the review's photos starts past them.
    Binding {
        target: root.view
        property: "stripWidths"
        value: viewer.item !== null ? [viewer.item.model.viewerWidth, viewer.item.width, viewer.item.model.pageWidth] : []
        when: root.horizontal && viewer.item !== null && viewer.item.model.pageWidth > 0
    }

    // Horizontal layout, made only for it.
    Loader {
        id: viewer
        active: root.horizontal
        visible: root.horizontal
        width: root.width
        sourceComponent: KorvelHorizontalSlideshow {
            objectName: "reviewSlideshow"
            width: root.width
            height: root.horizontal ? root.view.viewerHeight : 0
            availableHeight: root.horizontal ? root.view.viewerHeight : 0
            slides: root.horizontal ? root.view.slides : []
            selectedId: root.horizontal ? root.view.selectedId : null
            interactive: root.horizontal && root.view.viewerInteractive
            followCompletions: true
            sourceKey: root.horizontal ? root.view.viewerScope : null
            lookAhead: root.horizontal ? root.view.lookAhead : []
            networkChecked: root.horizontal && root.view.networkChecked
            aheadAllowed: root.horizontal && root.view.aheadAllowed
            onSelected: (id) => root.view.select(id)
            pageBuilder: Component {
                KorvelReviewSlidePhoto {
                    property var slide: null
                    property int slideIndex: -1
                    node: root.view !== null && slideIndex >= 0 && slideIndex < root.view.pageCount ? root.view.page(slideIndex) : ({})
                    view: root.view
                }
            }
            overlayBuilder: Component {
                Item {
                    property var slide: null
                    property int slideIndex: -1
                    property bool selected: false
                    readonly property string badgeKey: root.view !== null && slide !== null && slide !== undefined
                        ? "photo-approval-" + root.view.projectId + "-" + slide.id : ""
                    PhotoApprovalButton {
                        objectName: parent.badgeKey
                        visible: control !== null
                        anchors.right: parent.right
                        anchors.top: parent.top
                        // Asked again at each build of the review (its project id tells one): a
                        // build makes the control of a photo that came to need approval.
                        control: parent.badgeKey.length > 0 ? (root.view.projectId, root.view.approvalControl(parent.badgeKey)) : null
                    }
                }
            }
        }
    }
    Loader {
        active: root.horizontal
        visible: root.horizontal
        width: Math.min(root.width, 1100)
        anchors.horizontalCenter: parent.horizontalCenter
        sourceComponent: KorvelReviewDetails {
            id: details
            width: Math.min(root.width, 1100)
            snapper: root.snapper
            minHeight: root.horizontal ? root.view.availableHeight : 0
            Column {
                width: details.width
                spacing: 8
                Repeater {
                    model: root.horizontal ? root.view.details : []
                    KorvelReviewContent { required property var modelData; node: modelData; view: root.view; availableWidth: details.width }
                }
            }
        }
    }

    // The full-size preview, made when a photo first asks for it.
    Loader {
        id: preview
        active: false
        sourceComponent: KorvelPhotoPreview {
            id: photoPreview
            property var choice: ({ kind: "plain", path: "", layersJson: "[]" })
            scope: root.view !== null ? root.view.scope : ""
            image: Component {
                SavedPhotoReviewPreview { scope: photoPreview.scope; choice: photoPreview.choice }
            }
        }
    }
    Connections {
        target: root.view
        function onPreviewRequested(path, title, choice) {
            preview.active = true
            preview.item.title = title
            preview.item.path = path
            preview.item.choice = choice
            preview.item.open()
        }
    }
}
