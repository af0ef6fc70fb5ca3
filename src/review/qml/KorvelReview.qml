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
    spacing: 0

    // Vertical layout. Its blocks (each header block, the grid, each footer block) are made one a
    // turn as the review opens, top first after the first, so no turn makes the whole review; once
    // made they stay.
    Column {
        id: vertical
        visible: root.view !== null && !root.horizontal && !root.view.empty
        width: root.width
        spacing: 12
        readonly property int headerCount: visible ? root.view.header.length : 0
        readonly property int blockCount: visible ? headerCount + 1 + root.view.footer.length : 0
        property int made: 1
        function makeNext() {
            if (made >= blockCount) return
            made += 1
            if (made < blockCount) Qt.callLater(vertical.makeNext)
        }
        onBlockCountChanged: if (made < blockCount) Qt.callLater(vertical.makeNext)
        Component.onCompleted: if (made < blockCount) Qt.callLater(vertical.makeNext)
        Repeater {
            model: vertical.visible ? root.view.header : []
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
            itemCount: vertical.visible && vertical.made > vertical.headerCount ? root.view.cards.length : 0
            columnsFor: function(w) { return root.view !== null ? root.view.gridColumns(w) : 1 }
            spacing: 16
            runSpacing: 20
            viewport: root.viewport
            delegate: KorvelReviewContent {
                property int itemIndex: -1
                node: itemIndex >= 0 && root.view !== null && itemIndex < root.view.cards.length ? root.view.cards[itemIndex] : ({})
                view: root.view
            }
        }
        Repeater {
            model: vertical.visible ? root.view.footer : []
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
        value: [viewer.model.viewerWidth, viewer.width, viewer.model.pageWidth]
        when: root.horizontal && viewer.model.pageWidth > 0
    }

    // Horizontal layout.
    KorvelHorizontalSlideshow {
        id: viewer
        objectName: "reviewSlideshow"
        visible: root.horizontal
        width: root.width
        height: visible ? root.view.viewerHeight : 0
        availableHeight: visible ? root.view.viewerHeight : 0
        slides: visible ? root.view.slides : []
        selectedId: visible ? root.view.selectedId : null
        interactive: visible && root.view.viewerInteractive
        followCompletions: true
        sourceKey: visible ? root.view.viewerScope : null
        lookAhead: visible ? root.view.lookAhead : []
        networkChecked: visible && root.view.networkChecked
        aheadAllowed: visible && root.view.aheadAllowed
        onSelected: (id) => root.view.select(id)
        pageBuilder: Component {
            KorvelReviewSlidePhoto {
                property var slide: null
                property int slideIndex: -1
                node: root.view !== null && slideIndex >= 0 && slideIndex < root.view.pages.length ? root.view.pages[slideIndex] : ({})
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
                    control: parent.badgeKey.length > 0 ? root.view.approvalControl(parent.badgeKey) : null
                }
            }
        }
    }
    KorvelReviewDetails {
        id: details
        visible: root.horizontal
        width: Math.min(root.width, 1100)
        anchors.horizontalCenter: parent.horizontalCenter
        snapper: root.snapper
        minHeight: visible ? root.view.availableHeight : 0
        Column {
            width: details.width
            spacing: 8
            Repeater {
                model: root.horizontal ? root.view.details : []
                KorvelReviewContent { required property var modelData; node: modelData; view: root.view; availableWidth: details.width }
            }
        }
    }

    KorvelPhotoPreview {
        id: preview
        property var choice: ({ kind: "plain", path: "", layersJson: "[]" })
        scope: root.view !== null ? root.view.scope : ""
        image: Component {
            SavedPhotoReviewPreview { scope: preview.scope; choice: preview.choice }
        }
    }
    Connections {
        target: root.view
        function onPreviewRequested(path, title, choice) {
            preview.title = title
            preview.path = path
            preview.choice = choice
            preview.open()
        }
    }
}
