// qmllint disable unqualified
import QtQuick
import Korvel

// The home page: the dashboard (hosted: the root draws the bars; the connection badge sits in its
// header) or the creation workflow page, each behind a stage transition; an empty surface under
// the start-up overlay; a spinner while the saved setup is restored and the failed restore's
// sentence when it could not be.
Rectangle {
    id: root
    property var state: null
    property real clearance: 16
    // The floating navigation bar's height and the on-screen keyboard, for the workflow page.
    property real floatingBarHeight: 0
    property real keyboardInset: 0
    property bool reducedMotion: false
    // A connection page, a route's page, a sheet or a dialog stands over the home's own pages.
    property bool overlaid: false
    // The review shown on the workflow's review stage; an empty surface until it is given.
    property Component reviewContent: null
    readonly property bool loaded: state !== null && state.homeLoaded
    readonly property string error: state !== null ? state.homeError : ""
    readonly property string page: state !== null ? state.page : ""
    readonly property bool reviewShown: state !== null && state.reviewShown === true && state.review !== null
    // The review's page stays, hidden under the page that uncovered it, until the frame after.
    readonly property bool reviewLeaving: state !== null && state.reviewLeaving === true && state.review !== null
    readonly property bool reviewKept: reviewShown || reviewLeaving
    // From the turn after that frame its content goes a part a turn; the page goes after it.
    readonly property bool reviewLettingGo: reviewLeaving && state.reviewLettingGo === true
    property int reviewStages: 0
    function reviewStageGone() {
        if (reviewLettingGo && reviewStages === 0) state.reviewLetGo()
    }
    onReviewLettingGoChanged: if (reviewLettingGo && reviewStages === 0) state.reviewLetGo()
    // A typed object property tells a change only when the object changes; the dashboard's `var`
    // view, bound to the root's state straight, told one at every change of the home, and each
    // binding that reads the dashboard's view ran again.
    readonly property QtObject dashboardView: state !== null ? state.dashboard : null
    // The review's content is made the turn after the review shows, over the stage's placeholder:
    // the page's switch and the review's first block in one turn overran a frame.
    property bool reviewDue: false
    onReviewKeptChanged: if (!reviewKept) reviewDue = false
    // Shown again while it was letting go: made again whole.
    onReviewShownChanged: if (reviewShown) reviewDue = false
    Timer {
        interval: 0
        running: root.reviewShown && !root.reviewDue
        onTriggered: root.reviewDue = true
    }
    color: page === "dashboard" ? KorvelTheme.background : KorvelTheme.pageBackground

    // What the dashboard tells of a change makes its kept picture old; its lists tell by rows.
    readonly property var watchedDashboard: root.dashboardView
    Connections {
        target: root.dashboardView
        function onChanged() { dashboardPicture.forget() }
        function onPageChanged() { dashboardPicture.forget() }
    }
    Connections {
        target: root.watchedDashboard !== null ? root.watchedDashboard.library : null
        function onChanged() { dashboardPicture.forget() }
        function onPageChanged() { dashboardPicture.forget() }
    }
    Connections {
        target: root.watchedDashboard !== null ? root.watchedDashboard.inbox : null
        function onChanged() { dashboardPicture.forget() }
    }
    Connections {
        target: root.watchedDashboard !== null ? root.watchedDashboard.profile : null
        function onChanged() { dashboardPicture.forget() }
        function onViewChanged() { dashboardPicture.forget() }
    }
    component RowsWatch: Connections {
        function onDataChanged() { dashboardPicture.forget() }
        function onRowsInserted() { dashboardPicture.forget() }
        function onRowsRemoved() { dashboardPicture.forget() }
        function onRowsMoved() { dashboardPicture.forget() }
        function onModelReset() { dashboardPicture.forget() }
        function onLayoutChanged() { dashboardPicture.forget() }
    }
    RowsWatch { target: root.watchedDashboard !== null ? root.watchedDashboard.recentTileRows : null }
    RowsWatch { target: root.watchedDashboard !== null ? root.watchedDashboard.processingRailCards : null }
    RowsWatch { target: root.watchedDashboard !== null ? root.watchedDashboard.processingCards : null }

    WorkflowStageTransition {
        id: stage
        anchors.fill: parent
        stageKey: root.state !== null ? root.state.transitionKey : ""
        reducedMotion: root.reducedMotion
        visible: root.page === "dashboard" || root.page === "workflow"

        // The dashboard keeps the width it was shown at while the workflow covers it, and until
        // the creation has given the side rail back: the rail hides during a creation, and
        // following the wider page would lay out every kept card of the hidden dashboard as the
        // creation opens and twice more as it ends (the page comes a frame before the rail, and
        // the creation's focus is told before the rail's width).
        Item {
            id: dashboardHolder
            objectName: "dashboardHolder"
            readonly property bool shown: root.page === "dashboard"
            readonly property bool railAway: root.state !== null && root.state.navigation !== null
                                             && root.state.navigation.creationFocus
            property bool railBack: true
            onRailAwayChanged: {
                if (railAway) railBack = false
                else railReturn.restart()
            }
            Timer {
                id: railReturn
                interval: 0
                onTriggered: dashboardHolder.railBack = !dashboardHolder.railAway
            }
            // The page's width while the dashboard follows it, kept as it was when it stops.
            property real shownWidth: -1
            Binding {
                target: dashboardHolder
                property: "shownWidth"
                when: dashboardHolder.shown && dashboardHolder.railBack
                value: dashboardHolder.parent.width
                restoreMode: Binding.RestoreNone
            }
            width: shownWidth >= 0 ? shownWidth : parent.width
            height: parent.height
            visible: shown
            KorvelDashboard {
                objectName: "dashboard"
                anchors.fill: parent
                bottomClearance: root.clearance
                hosted: true
                view: root.dashboardView
                layoutControl: root.state !== null ? root.state.layoutControl : null
                overlaySettings: root.state !== null ? root.state.overlaySettings : null
                editorTile: root.state !== null ? root.state.editorTile : null
                reduceMotion: root.reducedMotion
                badge: [
                    KorvelConnectionBadge {
                        width: implicitWidth
                        height: implicitHeight
                        badge: root.state !== null ? root.state.badge : null
                        accountSession: root.state !== null && root.state.accountSession
                        cloudStatus: root.state !== null ? root.state.cloudStatus : null
                        reducedMotion: root.reducedMotion
                        screenWidth: root.width
                    }
                ]
            }
        }
        // The dashboard fades back in as the picture taken while the creation or the review
        // covered it: drawing the whole dashboard into a fresh picture in the fade's first frame
        // overran it.
        CoveredPicture {
            id: dashboardPicture
            objectName: showing ? "dashboardPicture" : ""
            source: dashboardHolder
            covered: root.page === "workflow"
            overlaid: root.overlaid
            showing: root.page === "dashboard" && stage.moving && !root.reducedMotion
        }
        KorvelWorkflowPage {
            id: workflowPage
            objectName: "workflow"
            // The review leaving keeps the width it was shown at: the rail's return would lay it
            // out again, hidden, and repaint its photos for nobody.
            property real shownWidth: -1
            Binding {
                target: workflowPage
                property: "shownWidth"
                when: root.page === "workflow"
                value: workflowPage.parent.width
                restoreMode: Binding.RestoreNone
            }
            width: root.reviewLeaving && root.page !== "workflow" && shownWidth >= 0 ? shownWidth : parent.width
            height: parent.height
            visible: root.page === "workflow"
            view: (root.page === "workflow" || root.reviewLeaving) && root.state !== null ? root.state.workflow : null
            navigation: root.state !== null ? root.state.navigation : null
            reviewContent: root.reviewContent !== null ? root.reviewContent : (root.reviewKept && root.reviewDue ? reviewComponent : null)
            reviewTitle: root.reviewKept ? reviewTitleComponent : null
            reviewTitleHeight: root.reviewKept ? root.state.review.titleHeight : 0
            discoverContent: discoverComponent
            productContent: productComponent
            discoverOverlay: discoverOverlayComponent
            productOverlay: productOverlayComponent
            floatingBarHeight: root.floatingBarHeight
            keyboardInset: root.keyboardInset
            reducedMotion: root.reducedMotion
            badge: root.state !== null ? root.state.badge : null
            accountSession: root.state !== null && root.state.accountSession
            cloudStatus: root.state !== null ? root.state.cloudStatus : null

            // The review lays itself out for the page's width and the height under the pinned title.
            Binding {
                target: root.reviewShown ? root.state.review : null
                property: "availableWidth"
                value: workflowPage.width
                when: root.reviewShown && workflowPage.width > 0
            }
            Binding {
                target: root.reviewShown ? root.state.review : null
                property: "availableHeight"
                value: workflowPage.reviewHeight
                when: root.reviewShown && workflowPage.reviewHeight > 0
            }
        }
    }

    Component {
        id: reviewComponent
        KorvelReview {
            objectName: "reviewStage"
            view: root.reviewKept ? root.state.review : null
            leaving: root.reviewLettingGo
            onLetGoDone: if (root.reviewLettingGo) root.state.reviewLetGo()
            Component.onCompleted: root.reviewStages += 1
            Component.onDestruction: {
                root.reviewStages -= 1
                Qt.callLater(root.reviewStageGone)
            }
        }
    }
    Component {
        id: reviewTitleComponent
        KorvelReviewContent {
            y: 8
            view: root.reviewKept ? root.state.review : null
            node: root.reviewKept && root.state.review.horizontal ? root.state.review.title : ({})
            availableWidth: width
        }
    }
    // The product overview that stage 1's page opens and its overlay shows.
    QtObject {
        id: discoverShared
        property var overview: null
        property int overviewIndex: -1
    }
    Component {
        id: discoverComponent
        DiscoverStage {
            objectName: "discoverStage"
            model: root.state !== null ? root.state.discoverPage : null
            onOverviewRequested: function(index) {
                discoverShared.overviewIndex = index
                discoverShared.overview = model !== null ? model.overview(index) : null
            }
        }
    }
    Component {
        id: discoverOverlayComponent
        DiscoverStageOverlay {
            model: root.state !== null ? root.state.discoverPage : null
            overview: discoverShared.overview
            onClosed: discoverShared.overview = null
            onChoose: {
                discoverShared.overview = null
                if (model !== null) model.select(discoverShared.overviewIndex)
            }
        }
    }
    Component {
        id: productComponent
        ProductStage {
            objectName: "productStage"
            model: root.state !== null ? root.state.productPage : null
            onPreviewRequested: function(index) {
                if (workflowPage.stageOverlay !== null) workflowPage.stageOverlay.show(index)
            }
        }
    }
    Component {
        id: productOverlayComponent
        ProductStageOverlay {
            model: root.state !== null ? root.state.productPage : null
        }
    }

    Row {
        visible: root.page === ""
        x: 24
        y: 20
        spacing: 10
        Text {
            text: "Korvel"
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.ExtraBold
            font.letterSpacing: -0.4
        }
        Text {
            textFormat: Text.PlainText
            objectName: "accountName"
            anchors.baseline: parent.children[0].baseline
            text: root.state !== null ? root.state.accountName : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
        }
    }

    LoadingSpinner {
        objectName: "homeLoading"
        anchors.centerIn: parent
        visible: root.state !== null && root.state.hasHome && !root.loaded && root.page !== "empty"
    }

    Rectangle {
        objectName: "homeError"
        visible: root.error.length > 0
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 460)
        height: errorText.implicitHeight + 36
        radius: 20
        color: KorvelTheme.surfaceContainerLowest
        border.width: 1
        border.color: KorvelTheme.outlineVariant
        Text {
            id: errorText
            textFormat: Text.PlainText
            x: 18
            y: 18
            width: parent.width - 36
            text: root.error
            color: KorvelTheme.schemeError
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.45
            wrapMode: Text.Wrap
        }
    }
}
