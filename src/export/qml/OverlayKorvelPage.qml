// qmllint disable unqualified deferred-property-id
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// The Text & Arrows screen: the app bar with the processing badge over the creation step bar, the
// photos (rows of cards, or the horizontal viewer with the pinned title when the product-first
// layout is on), the task area and the About section, the dock with the plan and export controls,
// and the screen's sheet, preview and questions. Everything it shows comes from `model`; the
// navigation around the route (the ordinary connection badge, the creation dock that carries the
// controls, the page pushed over this one) from `routeScope`, none outside the navigation.
Rectangle {
    id: root
    objectName: "overlay-korvel-page"
    property var model: null
    property var routeScope: null
    readonly property bool horizontal: root.model !== null && root.model.horizontal
    // Read once the cards' outlines are made.
    readonly property var cards: root.model !== null && root.cardsDue ? root.model.cards : []
    readonly property real side: root.model !== null ? root.model.sidePadding(root.width, root.horizontal) : 20

    color: "#F7F4F0"

    // The page is made over the turns after its push, a block a turn, top first: the push makes
    // the page's ground alone (it comes in from transparent), then come the bars, the cards'
    // outlines, the photo cards of the first row one a turn, the dock, the other cards one a turn,
    // the task area with the About section, and last the sheet, preview and questions. Once made a
    // block stays; a card that comes later (a longer list) is made in its own turn too.
    property int made: 0
    // The model's shownRevision as last told to the backdrop.
    property int toldRevision: -1
    // The carried dock's look in the backdrop's picture.
    property string dockMark: ""
    property real pictureScroll: 0
    // The route's values while it comes in (the route host sets them). The photo cards wait for
    // the fade's end behind their outlines: made during it, each fade frame drew them, half
    // transparent, over the whole review under the page.
    property real routeChrome: 1
    property real routeProgress: 1
    property bool routeMoving: false
    readonly property bool standing: root.routeProgress >= 1
    onStandingChanged: if (root.standing && root.made < root.blocks) maker.restart()
    readonly property bool barsDue: made >= 1
    readonly property bool cardsDue: made >= 2
    readonly property int firstRow: Math.min(root.cards.length, 2)
    function cardTurn(index) { return index < 2 ? 3 + index : 4 + index }
    readonly property int dockTurn: 3 + root.firstRow
    readonly property int taskTurn: Math.max(root.dockTurn, root.cardTurn(root.cards.length - 1)) + 1
    readonly property int blocks: root.taskTurn + 1
    onBlocksChanged: if (root.made < root.blocks && !maker.running) maker.restart()
    onMadeChanged: backdrop.forget()
    Timer {
        id: maker
        interval: 0
        running: true
        onTriggered: {
            // The bars and the cards' outlines come during the fade, the rest once it stands.
            if (!root.standing && root.made >= 2) return
            root.made += 1
            if (root.made < root.blocks) maker.restart()
        }
    }

    OverlayKorvelWatch {
        anchors.fill: parent
        model: root.model
    }

    Connections {
        target: root.model
        // The press that asks for the editor or the export's chooser greys the controls out under
        // its fade: the page shows as it stood then, in the picture taken while it stood, not one
        // taken in the fade's first frame; a change under the page is taken once it has gone. A
        // telling that changed nothing shown (the editor's press, its end with the photo as it
        // went) leaves the picture as it is.
        function onChanged() {
            if (root.model.shownRevision === root.toldRevision) return
            root.toldRevision = root.model.shownRevision
            if (!root.model.covering) backdrop.retake()
            else backdrop.forgetUnder()
        }
        function onScrollMark(slideId) {
            const card = rows.cardItem(slideId)
            if (card !== null) root.model.rememberScroll(card.mapToItem(scroll.contentItem, 0, 0).y)
        }
        function onScrollRestore(offset, slideId) {
            if (offset >= 0) scroll.contentY = Math.max(0, Math.min(offset, scroll.contentHeight - scroll.height))
            bringIntoView.slideId = slideId
            bringIntoView.restart()
        }
    }

    // The frame after the jump: the edited card comes into view near the top.
    Timer {
        id: bringIntoView
        property string slideId: ""
        interval: 0
        onTriggered: {
            const card = rows.cardItem(bringIntoView.slideId)
            if (card === null) return
            const y = card.mapToItem(scroll.contentItem, 0, 0).y - scroll.height * 0.05
            scroll.contentY = Math.max(0, Math.min(y, scroll.contentHeight - scroll.height))
        }
    }

    ReviewPhotoEditorBackdrop {
        id: backdrop
        anchors.fill: parent
        tellsChanges: true
        onTaken: {
            root.dockMark = dockArea.carried ? dockArea.creationDock.lookMark() : ""
            root.pictureScroll = scroll.contentY
        }
        // The list scrolled away from where the picture has it (the jump back to the edited card
        // often ends where it stood).
        away: scroll.contentY !== root.pictureScroll
        active: root.model !== null && root.model.editing
        progress: root.routeScope !== null ? root.routeScope.coverProgress : 0
        resting: root.standing
        // Made whole only once it stood: on its way again, it goes.
        leaving: root.made >= root.blocks && !root.standing

        Column {
            id: top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top

            // The app bar and the step bar, the turn after the push; until then their place.
            Loader {
                width: top.width
                height: item !== null ? implicitHeight : 56 + 40
                active: root.barsDue
                // The loader gives the bars its width.
                sourceComponent: Column {
                    id: bars
                    Item {
                        width: bars.width
                        height: 56
                        RouteBackButton {
                            id: back
                            objectName: "overlay-back"
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            routeScope: root.routeScope
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.left: back.right
                            anchors.leftMargin: back.shown ? 4 : 20
                            anchors.right: badge.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.model !== null ? root.model.title : ""
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 20
                            font.weight: Font.Bold
                            color: "#1C1B1F"
                        }
                        OverlayProcessingBadge {
                            id: badge
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: implicitWidth
                            height: implicitHeight
                            model: root.model
                            routeScope: root.routeScope
                        }
                    }
                    CreationProgress {
                        objectName: "creationStepBar"
                        width: Math.min(bars.width, 1000) - 40
                        anchors.horizontalCenter: parent.horizontalCenter
                        stepLabels: root.model !== null ? root.model.stepLabels : []
                        stepIndex: root.model !== null ? root.model.stepIndex : 0
                    }
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "overlay-selected-photo-title"
                visible: root.horizontal
                x: root.side
                width: top.width - 2 * root.side
                topPadding: 8
                bottomPadding: 12
                text: root.model !== null ? root.model.selectedTitle : ""
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                lineHeight: 1.18
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 26
                font.weight: Font.Bold
                color: "#1C1B1F"
            }
        }

        Flickable {
            id: scroll
            objectName: "overlay-review-scroll-" + (root.model !== null ? root.model.projectId : "") + "-" + root.horizontal
            KorvelScrollActivity.notifies: true
            anchors.top: top.bottom
            anchors.bottom: dockArea.top
            anchors.left: parent.left
            anchors.right: parent.right
            clip: true
            contentHeight: content.implicitHeight + 44
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            Column {
                id: content
                x: root.side
                y: 20
                width: scroll.width - 2 * root.side
                spacing: 0

                Item {
                    objectName: "overlay-photo-overview"
                    visible: root.horizontal
                    width: content.width
                    height: visible ? Math.max(scroll.height - 20, 160 + 48) : 0
                    // Made with the photo cards, and only for the horizontal layout.
                    Loader {
                        anchors.fill: parent
                        active: root.horizontal && root.cardsDue
                        sourceComponent: KorvelHorizontalSlideshow {
                            objectName: "overlay-slideshow-" + (root.model !== null ? root.model.projectId : "")
                            slides: root.horizontal ? root.cards : []
                            // The cards may be fewer than the selection for a moment while the plan replaces them.
                            selectedId: root.model !== null && root.model.selectedIndex >= 0
                                        && root.model.selectedIndex < root.cards.length
                                        ? root.cards[root.model.selectedIndex].id : null
                            interactive: true
                            followCompletions: false
                            availableHeight: height
                            pageBuilder: OverlayTappablePhoto {
                                property var slide: ({})
                                model: root.model
                                card: slide ?? ({})
                                onContentArrived: backdrop.forget()
                            }
                            onSelected: (id) => root.model.select(id)
                        }
                    }
                }

                SliverPhotoRows {
                    id: rows
                    visible: !root.horizontal
                    width: content.width
                    itemCount: visible && root.cardsDue ? root.cards.length : 0
                    columnsFor: function(w) { return w >= 700 ? 2 : 1 }
                    spacing: 16
                    runSpacing: 20
                    viewport: scroll
                    cacheExtent: 160
                    function cardItem(slideId) {
                        return root.findNamed(rows, "overlay-photo-" + slideId)
                    }
                    // Until its turn a card shows its outline, of the height the card will take.
                    delegate: Rectangle {
                        id: cell
                        property int itemIndex: -1
                        readonly property bool due: cell.itemIndex >= 0 && root.made >= root.cardTurn(cell.itemIndex)
                        implicitHeight: body.item !== null ? body.implicitHeight
                                                           : Math.min(340, cell.width - 28) * 16 / 9 + 150
                        radius: 16
                        color: body.item !== null ? "transparent" : "#FFFFFF"
                        border.color: body.item !== null ? "transparent" : "#E7E0EC"
                        Loader {
                            id: body
                            width: cell.width
                            active: cell.due
                            sourceComponent: OverlayPhotoCard {
                                model: root.model
                                card: cell.itemIndex >= 0 && cell.itemIndex < root.cards.length ? root.cards[cell.itemIndex] : ({})
                                onContentArrived: backdrop.forget()
                            }
                        }
                    }
                }

                Item { width: 1; height: 20; visible: !root.horizontal }

                // The details column, made with the photo cards and only for the horizontal layout.
                Loader {
                    width: content.width
                    active: root.horizontal && root.cardsDue
                    sourceComponent: OverlayPhotoCard {
                        objectName: "overlay-details"
                        visible: root.horizontal && root.model !== null && root.model.selectedIndex >= 0
                        height: visible ? implicitHeight : 0
                        showImage: false
                        model: root.model
                        card: visible ? (root.cards[root.model.selectedIndex] ?? ({})) : ({})
                    }
                }
                // The planning controls, the task area and the About section, the turn after the dock.
                Loader {
                    width: content.width
                    active: root.made >= root.taskTurn
                    // Its blocks take the width of the loaded column: a name such as `content` would
                    // be read as a property of the block that declares one.
                    sourceComponent: Column {
                        id: taskArea
                        KorvelSlideshowActions {
                            objectName: "overlay-planning-controls"
                            visible: !root.horizontal
                            width: taskArea.width
                            topPadding: 12
                            bottomPadding: 12
                            Button {
                                objectName: "overlay-more-options"
                                text: root.model !== null ? root.model.moreOptionsLabel : ""
                                flat: true
                                font.family: KorvelTheme.fontFamily
                                onClicked: root.model.openOptions()
                            }
                        }

                        // The task area.
                        Column {
                            width: taskArea.width
                            spacing: 6
                            topPadding: root.horizontal ? 12 : 0
                            Text {
                                textFormat: Text.PlainText
                                objectName: "overlay-planning-progress"
                                visible: text.length > 0
                                width: parent.width
                                text: root.model !== null ? root.model.progressLine : ""
                                wrapMode: Text.Wrap
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: "#6A45E8"
                            }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "managed-layout-status"
                                visible: text.length > 0
                                width: parent.width
                                text: root.model !== null ? root.model.statusSentence : ""
                                wrapMode: Text.Wrap
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 14
                                color: "#3F3944"
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "overlay-error"
                                visible: text.length > 0
                                width: parent.width
                                topPadding: 12
                                text: root.model !== null ? root.model.errorLine : ""
                                wrapMode: Text.Wrap
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 14
                                color: KorvelTheme.error
                            }
                            ControlExplanation {
                                visible: root.model !== null && root.model.newPlanShown
                                reason: root.model !== null ? root.model.controlReason : ""
                                Button {
                                    objectName: "overlay-start-new-plan"
                                    text: "Start a new AI plan…"
                                    flat: true
                                    enabled: root.model !== null && !root.model.working
                                    font.family: KorvelTheme.fontFamily
                                    onClicked: root.model.newPlan()
                                }
                            }
                            Item { width: 1; height: 8 }
                        }

                        KorvelReviewSection {
                            objectName: "overlay-about"
                            width: taskArea.width
                            title: "About text & arrows"
                            icon: "i"
                            sectionKey: "overlay-about"
                            Column {
                                width: parent.width
                                spacing: 8
                                Text {
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    text: root.model !== null ? root.model.homeLabel : ""
                                    visible: text.length > 0
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                    color: "#3F3944"
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    text: root.model !== null ? root.model.aboutText : ""
                                    wrapMode: Text.Wrap
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 13
                                    color: "#6B6471"
                                }
                            }
                        }
                    }
                }
            }
        }

        // The dock: inside the navigation the creation dock carries the pair, as on the review;
        // otherwise the pair stands alone with 20 at the sides, 4 above and 12 below.
        Item {
            id: dockArea
            objectName: "overlay-dock"
            readonly property var creationDock: root.routeScope !== null ? root.routeScope.creationDock : null
            readonly property bool carried: dockArea.creationDock !== null && dockArea.creationDock !== undefined
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: dockArea.carried ? 52 + 24 : alone.height + 16
            // The carried dock moves on its own (its entrance, its hand-over to a page over this one);
            // the navigation's other changes leave it as drawn, and the page's picture with it.
            Connections {
                target: dockArea.carried ? dockArea.creationDock : null
                function onLookChanged() {
                    if (dockArea.creationDock.looksAs(root.dockMark)) backdrop.settled()
                    else backdrop.refresh()
                }
            }

            Loader {
                id: carriedDock
                active: dockArea.carried && root.made >= root.dockTurn
                x: 16
                y: 12
                width: dockArea.width - 32
                sourceComponent: CreationNavigationDock {
                    objectName: "overlay-creation-dock"
                    width: carriedDock.width
                    dock: dockArea.creationDock
                    Loader {
                        width: Math.max(0, carriedDock.width - 70)
                        height: implicitHeight > 0 ? implicitHeight : 52
                        sourceComponent: pairComponent
                    }
                }
            }
            Loader {
                id: alone
                active: !dockArea.carried && root.made >= root.dockTurn
                x: 20
                y: 4
                width: dockArea.width - 40
                height: implicitHeight
                sourceComponent: pairComponent
            }
        }
    }

    Component {
        id: pairComponent
        KorvelButtonPair {
            id: pair
            objectName: "overlay-dock-actions"
            labels: ["Apply saved plan", "Export images", "Planning…"]
            labelPadding: 44
            alwaysSideBySide: true
            first: ControlExplanation {
                id: planWrap
                reason: root.model !== null ? root.model.controlReason : ""
                accessibleName: root.model !== null ? root.model.planLongLabel : ""
                Button {
                    id: planButton
                    objectName: "plan-photo-callouts"
                    width: planWrap.width
                    height: Math.max(52, implicitHeight)
                    enabled: root.model !== null && root.model.planEnabled
                    ToolTip.text: root.model !== null ? root.model.planLongLabel : ""
                    ToolTip.visible: planHover.hovered && enabled
                    Accessible.name: root.model !== null ? root.model.planLongLabel : ""
                    HoverHandler { id: planHover }
                    background: Rectangle {
                        radius: 26
                        color: "transparent"
                        border.color: parent.enabled ? "#6A45E8" : "#CFC8D6"
                        border.width: 1.5
                    }
                    contentItem: Item {
                        implicitHeight: 24
                        Row {
                            anchors.centerIn: parent
                            spacing: 8
                            BusyIndicator {
                                id: spinner
                                visible: root.model !== null && root.model.planActive
                                running: visible
                                width: 18
                                height: 18
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            KorvelReviewActionLabel {
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, planButton.width - 24 - (spinner.visible ? 26 : 0))
                                label: root.model !== null ? root.model.planShortLabel : ""
                                color: root.model !== null && root.model.planEnabled ? "#6A45E8" : "#9A93A0"
                            }
                        }
                    }
                    onClicked: root.model.planControl()
                }
            }
            second: ControlExplanation {
                id: exportWrap
                reason: root.model !== null ? root.model.controlReason : ""
                Button {
                    objectName: "export-overlay-images"
                    width: exportWrap.width
                    height: Math.max(52, implicitHeight)
                    enabled: root.model !== null && root.model.exportEnabled
                    background: Rectangle {
                        radius: 26
                        color: parent.enabled ? "#6A45E8" : "#E3DDE8"
                    }
                    contentItem: KorvelReviewActionLabel {
                        label: root.model !== null ? root.model.exportLabel : ""
                        color: parent.enabled ? "#FFFFFF" : "#9A93A0"
                    }
                    onClicked: root.model.exportPhotos()
                }
            }
        }
    }

    function findNamed(item, name) {
        if (item === null) return null
        if (item.objectName === name) return item
        const kids = item.children
        for (let i = 0; i < kids.length; ++i) {
            const found = root.findNamed(kids[i], name)
            if (found !== null) return found
        }
        return null
    }

    // The sheet, preview and questions, made last: none shows before the user asks for it. Made a
    // slice a turn, since whole they held the turn that made them for 5-6 ms.
    Loader {
        anchors.fill: parent
        active: root.made >= root.blocks
        asynchronous: true
        sourceComponent: OverlayKorvelDialogs {
            model: root.model
            routeScope: root.routeScope
        }
    }
}
