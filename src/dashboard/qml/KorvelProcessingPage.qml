pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The Processing section: its header with the device filter and "Mark all complete", then one card
// per entry, or the empty state. `page` is the view's processingPage; the cards come from its
// processingCards model, which changes only the rows whose card changed, and only the cards in and
// near the view are made.
ListView {
    id: root
    property var view: null
    property string scope: ""
    property bool reducedMotion: false
    property real bottomClearance: 0
    readonly property var page: view !== null ? view.processingPage : ({})
    readonly property var head: page.header !== undefined ? page.header : ({})
    // Read again as the page shows: the read brings the cards up to date (kept while hidden, they
    // follow nothing).
    readonly property var cardRows: view !== null ? (visible, view.processingCards) : null
    readonly property bool locked: view !== null && view.locked
    // A first build of many cards is made a slice a turn: the page shows how far it got.
    // Read after the cards, which start the build.
    readonly property var preparation: cardRows !== null ? view.processingPreparation : ({})
    readonly property bool preparing: preparation.preparing === true
    readonly property real pageWidth: Math.min(width - 40, 1120)
    readonly property real pageX: (width - pageWidth) / 2
    readonly property var headerLayout: view !== null ? view.processingHeaderLayout(pageWidth, 1) : ({})
    // Where the page starts: the header and the empty state are the content's own items, above
    // the first card and below the last, inside the margins.
    readonly property real topY: originY - topMargin
    model: cardRows
    spacing: 12
    topMargin: 8 + headItem.height
    bottomMargin: footItem.height + bottomClearance + 16
    cacheBuffer: 1200
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    // The page opens where it was left: its offset from the top is kept under the page's key, and
    // goes back once the key is read and the cards are laid out that far, whichever comes last. It
    // is set after the notice that asked for it: told from inside the list's own layout (its cards
    // counted as its model is given), an offset set there was lost to the list's next step, which
    // put it at its top.
    readonly property string pageKey: page.pageKey !== undefined ? page.pageKey : ""
    property bool restored: false
    function restore() {
        if (restored || view === null || pageKey === "") return
        const kept = view.scrollOffset(pageKey)
        if (kept <= 0) { restored = true; return }
        // The header is laid out now, so the top it is measured from is where it will stay.
        controls.forceLayout()
        headColumn.forceLayout()
        if (contentHeight + topMargin + bottomMargin - height < kept) return
        contentY = topY + kept
        restored = true
    }
    function restoreLater() {
        if (!restored) restoring.restart()
    }
    Timer {
        id: restoring
        interval: 0
        onTriggered: root.restore()
    }
    Component.onCompleted: restoreLater()
    // Hidden, the page lets go of its view and its content, which scrolls it back to the top; shown
    // again it goes back to the kept offset.
    onViewChanged: {
        restored = false
        restoreLater()
    }
    onPageKeyChanged: restoreLater()
    onContentHeightChanged: restoreLater()
    // A page at its top stays there while the header above the cards grows or shrinks.
    property real lastTopY: 0
    onTopYChanged: {
        if (Math.abs(contentY - lastTopY) < 0.5) contentY = topY
        lastTopY = topY
    }
    onMovementStarted: restored = true
    // Measured from the list's own origin, not `topY`: as the header grows the list moves its content
    // before `topY` is told, and an offset read against the old top was kept for a page at its top.
    onContentYChanged: if (restored && view !== null && pageKey !== "") view.keepScrollOffset(pageKey, contentY - (originY - topMargin))

    Item {
        id: headItem
        parent: root.contentItem
        y: root.originY - height
        width: root.width
        height: headColumn.implicitHeight + root.spacing
        Column {
            id: headColumn
            x: root.pageX
            width: root.pageWidth
            spacing: 6
            Text {
                textFormat: Text.PlainText
                text: root.head.title !== undefined ? root.head.title : ""
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 24
                font.weight: Font.Bold
            }
            Text {
                textFormat: Text.PlainText
                text: root.head.subtitle !== undefined ? root.head.subtitle : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
            }
            Item { width: 1; height: 4 }
            Grid {
                id: controls
                readonly property bool stacked: root.headerLayout.stacked === true
                width: parent.width
                columns: stacked ? 1 : 3
                rowSpacing: 10
                ComboBox {
                    id: filter
                    objectName: "task-device-filter-dropdown"
                    // Never undefined, also without a view: a width binding that yields undefined
                    // resets the width and stays held after the page goes, with every guard the
                    // engine made; the reset can also leave a freed observer on the width that
                    // later writes into another item (a crash after the page was left twice).
                    width: controls.stacked || root.headerLayout.dropdownWidth === undefined
                           ? controls.width : root.headerLayout.dropdownWidth
                    model: root.head.items !== undefined ? root.head.items : []
                    textRole: "label"
                    valueRole: "kind"
                    currentIndex: {
                        const items = root.head.items !== undefined ? root.head.items : []
                        for (let i = 0; i < items.length; ++i)
                            if (items[i].kind === root.head.filter) return i
                        return 0
                    }
                    onActivated: index => root.view.processingSetFilter(model[index].kind)
                }
                Item {
                    visible: !controls.stacked
                    width: Math.max(0, controls.width - filter.width - markAll.width)
                    height: 1
                }
                Item {
                    width: controls.stacked ? controls.width : markAll.width
                    height: markAll.height
                    visible: root.head.showButton === true
                    ControlExplanation {
                        id: markAll
                        anchors.right: parent.right
                        reason: root.head.buttonTooltip !== undefined ? root.head.buttonTooltip : ""
                        forced: true
                        accessibleName: "Mark all complete"
                        KorvelDashboardButton {
                            objectName: "complete-all-processing"
                            text: "✓✓  Mark all complete"
                            enabled: root.head.canAct === true && root.view !== null && !root.view.locked
                            onClicked: root.view.processingCompleteAll()
                        }
                    }
                }
            }
            Text {
                objectName: "processing-notice"
                textFormat: Text.PlainText
                visible: text !== ""
                width: parent.width
                text: root.head.notice !== undefined ? root.head.notice : ""
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Column {
                objectName: "processing-preparing"
                visible: root.preparing
                width: parent.width
                topPadding: 8
                spacing: 8
                Accessible.role: Accessible.ProgressBar
                Accessible.name: "Preparing the cards"
                Text {
                    textFormat: Text.PlainText
                    text: "Preparing the cards…"
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                }
                ProgressBar {
                    width: Math.min(parent.width, 320)
                    from: 0
                    to: 1
                    value: root.preparation.progress !== undefined ? root.preparation.progress : 0
                }
            }
            Item { width: 1; height: 16 }
        }
    }

    // The cards are made a few at a time, so that the page opens at once; until its turn a card is
    // its outline, as tall as the last card made.
    readonly property KorvelBuildQueue builds: KorvelBuildQueue {
        objectName: "processing-builds"
        sliceMs: 3
    }
    // About a card's height at the usual width, until the first card is made.
    property real cardHeight: 276

    // Cards that scroll out are kept and handed the rows that scroll in, whole: a card shows its
    // row alone (see the card's pool and reuse).
    reuseItems: true
    delegate: KorvelProcessingCard {
        id: card
        required property QtObject pageCard
        ListView.onPooled: card.pool()
        ListView.onReused: card.reuse()
        x: root.pageX
        width: root.pageWidth
        height: implicitHeight
        view: root.view
        builds: root.builds
        placeholderHeight: root.cardHeight
        onImplicitHeightChanged: if (made !== null) root.cardHeight = implicitHeight
        locked: root.locked
        card: pageCard
        scope: root.scope
        reducedMotion: root.reducedMotion
    }

    Item {
        id: footItem
        parent: root.contentItem
        y: root.originY + root.contentHeight
        width: root.width
        height: empty.visible ? empty.implicitHeight : 0
        Column {
            id: empty
            objectName: "processing-empty"
            visible: !root.preparing && (root.cardRows === null || root.cardRows.count === 0)
            x: root.pageX
            width: root.pageWidth
            topPadding: 16
            bottomPadding: 16
            spacing: 8
            KorvelGlyph {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "check_circle"
                ink: KorvelTheme.primary
                width: 32
                height: 32
            }
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.page.emptyTitle !== undefined ? root.page.emptyTitle : ""
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 17
                font.weight: Font.Bold
            }
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.page.emptyMessage !== undefined ? root.page.emptyMessage : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
            }
        }
    }
}
