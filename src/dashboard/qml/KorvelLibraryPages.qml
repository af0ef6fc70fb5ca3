pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The library pages: the Slideshows tab with its photo library, and the Projects, Drafts and
// Exports sections. `library` is the LibraryPagesView; every text and decision comes from it.
Item {
    id: root
    property var view: null
    readonly property var library: view !== null ? view.library : null
    readonly property string page: library !== null ? library.page : ""
    readonly property string scope: view !== null ? view.scope : ""
    readonly property bool locked: library === null || library.locked
    property real bottomClearance: 0
    readonly property real contentWidth: Math.min(width - 32, 1120)
    readonly property real inset: (width - contentWidth) / 2

    component Heading: Text {
        textFormat: Text.PlainText
        color: KorvelTheme.onSurface
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 15
        font.weight: Font.Bold
        elide: Text.ElideRight
    }
    component Small: Text {
        textFormat: Text.PlainText
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
        elide: Text.ElideRight
    }
    component Search: KorvelSearchBar {
        property var pages: null
        text: pages !== null ? pages.query : ""
        signal queried()
        onChanged: (value) => {
            pages.setQuery(value)
            queried()
        }
    }
    // The empty state: an icon, the title and message, and an optional action.
    component EmptyState: Column {
        id: emptyState
        property var pages: null
        property bool locked: true
        property string glyph: "photo_library"
        property string action: ""
        signal act()
        spacing: 8
        topPadding: 40
        readonly property var shownState: pages !== null ? pages.empty : ({})
        KorvelGlyph {
            anchors.horizontalCenter: parent.horizontalCenter
            name: emptyState.glyph
            ink: KorvelTheme.primary
            width: 40
            height: 40
        }
        Text {
            objectName: "libraryEmptyTitle"
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: emptyState.shownState.title !== undefined ? emptyState.shownState.title : ""
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        Small {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: text !== ""
            text: emptyState.shownState.message !== undefined ? emptyState.shownState.message : ""
        }
        KorvelDashboardButton {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: emptyState.action !== "" && !emptyState.locked
            filled: true
            text: emptyState.action
            onClicked: emptyState.act()
        }
    }

    // The Slideshows tab: the switch over the list or the photo library.
    KorvelTabSwitcher {
        id: switcher
        objectName: "libraryTabSwitcher"
        visible: root.page === "slideshows" || root.page === "photos"
        x: root.inset - 16
        width: root.contentWidth + 32
        labels: ["Slideshows", "Photos"]
        selectedIndex: root.page === "photos" ? 1 : 0
        onSelected: (index) => root.library.selectLibraryView(index)
    }

    Column {
        id: slideshowListHeader
        visible: root.page === "slideshows"
        x: root.inset
        y: switcher.height + 8
        width: root.contentWidth
        spacing: 12
        bottomPadding: 14
        Search {
            pages: root.library
            width: root.contentWidth
            hint: "Search your slideshows"
            // The cards are handed the rows the search left in the keystroke's turn, so that the
            // frame that shows them has only its drawing left.
            onQueried: slideshowList.forceLayout()
        }
        Item {
            width: parent.width
            height: 36
            Heading {
                anchors.verticalCenter: parent.verticalCenter
                text: root.page === "slideshows" ? root.library.slideshowCount : ""
            }
            KorvelDashboardButton {
                id: manageButton
                objectName: "manageSlideshows"
                visible: root.library !== null && root.library.manageChoices.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Manage \u25be"
                ToolTip.text: "Manage slideshows"
                onClicked: manageMenu.open()
                Menu {
                    id: manageMenu
                    y: manageButton.height
                    Repeater {
                        model: root.library !== null ? root.library.manageChoices : []
                        delegate: MenuItem {
                            required property var modelData
                            text: modelData.label
                            onTriggered: root.library.manage(modelData.value)
                        }
                    }
                }
            }
        }
        EmptyState {
            pages: root.library
            locked: root.locked
            width: root.contentWidth
            visible: root.library !== null && root.library.empty.title !== undefined
            glyph: "view_carousel"
        }
    }

    ListView {
        id: slideshowList
        objectName: "slideshowList"
        visible: root.page === "slideshows"
        x: root.inset
        width: root.contentWidth
        y: slideshowListHeader.y + slideshowListHeader.height
        height: root.height - y
        clip: true
        spacing: 14
        bottomMargin: root.bottomClearance + 12
        KorvelScrollActivity.notifies: true
        // Rows that a search or a change leaves in place keep their cards; a card scrolled out is
        // handed the row that scrolls in. The cards stay while a page over the tab hides it (the
        // rows tell only what changed meanwhile), so coming back makes none of them again. Left for
        // another tab, the list keeps them too until the App rests: letting every card go in the
        // press's turn held the tab that was pressed a few milliseconds. Hidden at a rest it lets
        // them go, and shown again it makes them as at its first opening.
        property bool shownOnce: false
        onVisibleChanged: if (visible) shownOnce = true
        Component.onCompleted: if (visible) shownOnce = true
        model: root.library !== null && (root.page === "slideshows" || (shownOnce && !KorvelRestRelease.released))
               ? root.library.slideshowRows : null
        reuseItems: true
        // The list shows no highlight, but the view makes an empty one that glides after the
        // current card at 400 px a second: far down the list the first card's place is guessed
        // again as cards load, and that glide drew frames for tens of seconds after a scroll.
        highlightFollowsCurrentItem: false
        // The height of the last card made, for those whose content is still to come.
        property real restingCardHeight: 470
        delegate: KorvelCard {
            id: card
            required property int index
            // The card's row as typed values: a map of the row would be made a script object,
            // every photo's text in it, each time the card is handed another row.
            LibrarySlideshowTile {
                id: row
                rows: slideshowList.model
                index: card.index
            }
            objectName: "slideshow-card-" + row.id
            width: slideshowList.width
            height: (body.status === Loader.Ready ? body.height : slideshowList.restingCardHeight) + 32
            spacing: 16
            // The details go back to the library that made them, also after the page let go of it.
            property var lender: null
            property string heldId: ""
            function hold() {
                if (heldId === row.id) return
                release()
                lender = root.library
                heldId = row.id
                root.library.notePreview(heldId)
            }
            function release() {
                if (lender !== null && heldId !== "") lender.releaseDetails(heldId)
                heldId = ""
            }
            Component.onCompleted: hold()
            Component.onDestruction: release()
            // Kept aside a card is hidden, so that nothing finds its controls. It is hidden once the
            // turn is over: a search or a scroll hands most cards put aside another row in the same
            // layout, and hiding and showing again went through each of a card's items twice.
            property bool aside: false
            ListView.onPooled: {
                release()
                aside = true
                later.restart()
            }
            ListView.onReused: {
                aside = false
                ++handedOver
                hold()
                visible = true
            }
            // Counts the rows the card was handed: its strip starts again at the first photo.
            property int handedOver: 0
            // The card's content is made in a turn of its own after the card's, where making every
            // card on screen in the turn that showed the list held it past a frame; until it comes
            // the card keeps the height its neighbours came to.
            Loader {
                id: body
                width: parent.width
                asynchronous: true
                onHeightChanged: if (status === Loader.Ready && height > 0) slideshowList.restingCardHeight = height
                // Made with the card's values of that turn, which the bindings below then follow.
                function make() {
                    if (status !== Loader.Null) return
                    setSource(Qt.resolvedUrl("KorvelSlideshowCardBody.qml"), {
                        tile: row, library: root.library, locked: root.locked, scope: root.scope
                    })
                }
            }
            // The turn after the card's: its content is made, or, put aside meanwhile, it is hidden.
            Timer {
                id: later
                interval: 0
                running: true
                onTriggered: {
                    if (card.aside) card.visible = false
                    body.make()
                }
            }
            Binding { target: body.item; property: "tile"; value: row; when: body.item !== null }
            Binding { target: body.item; property: "library"; value: root.library; when: body.item !== null }
            Binding { target: body.item; property: "locked"; value: root.locked; when: body.item !== null }
            Binding { target: body.item; property: "scope"; value: root.scope; when: body.item !== null }
            Binding { target: body.item; property: "handedOver"; value: card.handedOver; when: body.item !== null }
            // Hidden at a rest under a page, the list keeps its cards and their pictures, not the
            // placeholders the pictures replaced.
            Binding { target: body.item; property: "placeholdersKept"; value: !slideshowList.KorvelRestRelease.released; when: body.item !== null }
        }
    }

    // The photo library: every finished photo as a grid of tiles.
    Column {
        id: photoHeader
        visible: root.page === "photos"
        x: root.inset
        y: switcher.height + 8
        width: root.contentWidth
        spacing: 10
        Search { pages: root.library; width: root.contentWidth; hint: "Search photos by slideshow or scene" }
        Heading { text: root.page === "photos" ? root.library.photoCount : "" }
        EmptyState {
            pages: root.library
            locked: root.locked
            width: root.contentWidth
            visible: root.page === "photos" && root.library.empty.title !== undefined
            glyph: "photo_library"
        }
    }
    // A ring of rows over a plain Flickable rather than a grid view: this Qt's grid view builds
    // every tile anew as it scrolls in. The ring holds the rows in view and those within the
    // buffer either side; a row that leaves at one end takes the place of the row coming in at the
    // other, and its tiles rebind to their new photos.
    Flickable {
        id: photoGrid
        objectName: "photoGrid"
        visible: root.page === "photos" && root.library.empty.title === undefined
        readonly property int columns: root.library !== null ? root.library.photoColumns(width - 32) : 2
        readonly property int photoTotal: photoList.count
        readonly property real cellWidth: Math.max(0, (width - 32) / columns)
        readonly property real cellHeight: (cellWidth - 8) * 4 / 3 + 52
        readonly property real cacheBuffer: cellWidth * 16 / 9
        readonly property int rowCount: Math.ceil(photoTotal / columns)
        readonly property int ringSize: Math.max(0, Math.min(rowCount, Math.ceil((height + 2 * cacheBuffer) / cellHeight) + 1))
        readonly property int firstRow: Math.max(0, Math.min(rowCount - ringSize, Math.floor((contentY - cacheBuffer) / cellHeight)))
        x: 0
        width: root.width
        height: root.height - y
        // Hidden, the header folds to nothing: the grid keeps its place, and with it the ring's size.
        Binding on y {
            when: photoGrid.visible
            value: photoHeader.y + photoHeader.height + 10
            restoreMode: Binding.RestoreNone
        }
        leftMargin: 16
        rightMargin: 16
        bottomMargin: root.bottomClearance + 12
        contentWidth: cellWidth * columns
        contentHeight: rowCount * cellHeight
        flickableDirection: Flickable.VerticalFlick
        clip: true
        KorvelScrollActivity.notifies: true
        // The view's photos, a photo's texts read as its tile is handed it. The rows are read
        // while the grid shows and kept as they were while another page covers it: a back that
        // emptied the list had every tile read its photo again and drop its cover in that turn.
        // Shown again, they are brought up to date and only the tiles whose photo changed redraw.
        LibraryPhotoList {
            id: photoList
        }
        // (Hidden, the value is the rows kept: as the grid shows again the binding may be applied
        // before its value is read anew, and a passing empty list scrolled the grid to the top and
        // let every tile go.)
        Binding {
            target: photoList
            property: "rows"
            when: photoGrid.visible
            value: photoGrid.visible ? root.library.photoRows : photoList.rows
            restoreMode: Binding.RestoreNone
        }
        // The ring's tiles are made over turns, the rows of the first screen first, each turn as
        // many as a share of the frame allows: making the whole ring in the turn of the press held
        // that turn over 20 ms. A tile once made stays, and is handed the photos that scroll in.
        // The ring's rows come in the turn after the page's, their cards in the turns after. Left
        // for another page the ring stays until the App rests (tearing its rows down held the
        // back's turn), and shown again before then it shows as it was left.
        property bool ringDue: false
        onVisibleChanged: if (visible && !ringDue) ringTimer.start()
        Component.onCompleted: if (visible) ringTimer.start()
        KorvelRestRelease.onReleasedChanged: if (KorvelRestRelease.released) ringDue = false
        Timer {
            id: ringTimer
            interval: 0
            onTriggered: photoGrid.ringDue = photoGrid.visible
        }
        readonly property int ringRows: ringDue && !KorvelRestRelease.released ? ringSize : 0
        readonly property int ringTiles: ringRows * columns
        // Each tile's card comes at its turn, a few a turn within the slice.
        readonly property KorvelBuildQueue builds: KorvelBuildQueue {
            objectName: "photo-builds"
            sliceMs: 3
        }
        // Every tile of the ring has its card.
        readonly property bool tilesMade: ringRows > 0 && builds.idle
        Repeater {
            model: photoGrid.ringRows
            delegate: Row {
                id: photoRow
                required property int index
                // The one row of the ring's span that falls on this ring place.
                readonly property int rowIndex: photoGrid.firstRow + ((index - photoGrid.firstRow) % photoGrid.ringSize + photoGrid.ringSize) % photoGrid.ringSize
                y: rowIndex * photoGrid.cellHeight
                width: photoGrid.cellWidth * photoGrid.columns
                height: photoGrid.cellHeight
                Repeater {
                    model: photoGrid.columns
                    delegate: Item {
                        id: tile
                        required property int index
                        readonly property int photoIndex: photoRow.rowIndex * photoGrid.columns + index
                        // The last row's tiles past the end of the list stay empty.
                        LibraryPhotoTile {
                            id: photo
                            list: photoList
                            index: tile.photoIndex
                        }
                        width: photoGrid.cellWidth
                        height: photoGrid.cellHeight
                        visible: photo.present
                        // Made by the component itself: a loader in a delegate cannot make a
                        // component bound to this file.
                        property bool active: false
                        property Item card: null
                        onActiveChanged: {
                            if (!tile.active || tile.card !== null) return
                            tile.card = photoGrid.tileCard.createObject(tile, { photo: photo, x: 4 })
                            tile.card.width = Qt.binding(() => tile.width - 8)
                            tile.card.height = Qt.binding(() => tile.height - 10)
                        }
                        Component.onCompleted: photoGrid.builds.enqueue(tile)
                    }
                }
            }
        }
        // A tile's card, for the photo its place shows.
        property Component tileCard: KorvelCard {
            id: photoCard
            property LibraryPhotoTile photo: null
            radius: 16
            spacing: 5
            tappable: !root.locked && photoCard.photo !== null && photoCard.photo.present
            onTapped: root.library.openPhoto(photoCard.photo.projectId, photoCard.photo.slideId)
            Column {
                width: parent.width
                spacing: 4
                SlideThumbnail {
                    width: parent.width
                    height: width * 4 / 3
                    scope: root.scope
                    projectId: photoCard.photo !== null ? photoCard.photo.projectId : ""
                    slide: photoCard.photo !== null ? photoCard.photo.slide : ""
                    thumbnailWidth: 1080
                    grid: true
                    // Tiles are made many a turn: their photos decode on the workers.
                    decodesInFrame: false
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: photoCard.photo !== null ? photoCard.photo.title : ""
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.Bold
                }
                Small {
                    width: parent.width
                    font.pixelSize: 11
                    text: photoCard.photo !== null ? photoCard.photo.name : ""
                }
            }
        }
    }

    // Projects: one compact tile per slideshow.
    Column {
        id: projectListHeader
        visible: root.page === "projects"
        x: root.inset
        y: 0
        width: root.contentWidth
        spacing: 12
        bottomPadding: 12
        KorvelDashboardButton {
            visible: root.library !== null && root.library.hasArchive
            anchors.right: parent.right
            enabled: !root.locked
            text: "Manage slideshows"
            onClicked: root.library.openArchive()
        }
        Search { pages: root.library; width: root.contentWidth; hint: "Search your slideshows" }
        Heading { text: root.page === "projects" ? root.library.slideshowCount : "" }
        EmptyState {
            pages: root.library
            locked: root.locked
            width: root.contentWidth
            visible: root.page === "projects" && root.library.empty.title !== undefined
            glyph: "collections"
        }
    }

    ListView {
        id: projectList
        objectName: "projectList"
        visible: root.page === "projects"
        x: root.inset
        width: root.contentWidth
        y: projectListHeader.y + projectListHeader.height
        height: root.height - y
        clip: true
        spacing: 10
        bottomMargin: root.bottomClearance + 12
        KorvelScrollActivity.notifies: true
        model: visible ? root.library.projectTiles : []
        delegate: KorvelCard {
            id: projectTile
            required property var modelData
            width: projectList.width
            height: 96 + 24
            spacing: 12
            tappable: !root.locked
            onTapped: root.library.openProject(modelData.id)
            Component.onCompleted: root.library.notePreview(modelData.id)
            Row {
                spacing: 12
                Rectangle {
                    width: 54
                    height: 96
                    radius: 10
                    color: "#E7E0F8"
                    clip: true
                    SlideCoverThumbnail {
                        anchors.fill: parent
                        scope: root.scope
                        project: projectTile.modelData.project
                    }
                }
                Column {
                    width: projectList.width - 54 - 12 - 24 - 24
                    spacing: 4
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: projectTile.modelData.name
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.Bold
                    }
                    Small { width: parent.width; text: projectTile.modelData.photos }
                    Small { width: parent.width; text: projectTile.modelData.place }
                    Small {
                        width: parent.width
                        text: projectTile.modelData.status
                        color: projectTile.modelData.attention ? KorvelTheme.schemeError : KorvelTheme.primary
                        font.weight: Font.DemiBold
                    }
                }
                Small { anchors.verticalCenter: parent.verticalCenter; text: "\u203a"; font.pixelSize: 22 }
            }
        }
    }

    // Drafts: the slideshows without a recorded export, as a grid of tiles.
    EmptyState {
        pages: root.library
        locked: root.locked
        width: root.contentWidth
        visible: root.page === "drafts" && root.library.empty.title !== undefined
        x: root.inset
        glyph: "add"
        action: "Create slideshow"
        onAct: root.library.create()
    }
    Column {
        id: draftHeader
        visible: draftGrid.visible
        x: root.inset
        width: root.contentWidth
        spacing: 4
        bottomPadding: 12
        Text {
            textFormat: Text.PlainText
            text: root.page === "drafts" ? root.library.draftHeading : ""
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.ExtraBold
        }
        Small { text: "Choose a slideshow to continue editing." }
    }

    // Its tiles are kept and handed the drafts that scroll in: a tile follows its place alone.
    KorvelReusedGrid {
        id: draftGrid
        objectName: "draftGrid"
        visible: root.page === "drafts" && root.library.empty.title === undefined
        columns: root.library !== null ? root.library.draftColumns(width) : 3
        x: root.inset
        width: root.contentWidth
        y: draftHeader.height
        height: root.height - y
        clip: true
        cellHeight: (cellWidth - 4) * 4 / 3 + 4
        // A tile and its cover take about a millisecond: a screen of them comes in over a few turns.
        budgetMs: 3
        bottomMargin: root.bottomClearance
        KorvelScrollActivity.notifies: true
        // The drafts stay a list of maps on the C++ side: a cell turns only its own draft into a
        // script object, and only when that draft changed.
        LibraryPhotoList {
            id: draftList
        }
        // The rows are read while the grid shows, and kept as they were while another page covers
        // it: a back that emptied the grid cleared every cell in its turn, and the next open made
        // them all again. Hidden, nothing asks for them (a search elsewhere makes no drafts list);
        // shown again, they are brought up to date and only the cells whose draft changed redraw.
        Binding {
            target: draftList
            property: "rows"
            when: draftGrid.visible
            value: draftGrid.visible ? root.library.draftRows : null
            restoreMode: Binding.RestoreNone
        }
        // Hidden at a rest, the grid lets its cells go; shown again it makes them as at its opening.
        itemCount: KorvelRestRelease.released ? 0 : draftList.count
        cell: Item {
            id: draft
            property int cellIndex: -1
            // The cell's draft as typed values, with its project's text asked for this draft alone.
            LibraryDraftTile {
                id: draftTile
                list: draftList
                index: draft.cellIndex
                pages: root.library
                // A tile shown for a draft, built or handed another, moves the preview window to it.
                // A hidden grid's cells leave the window to the page shown.
                onShownChanged: if (draftTile.id !== "" && draftGrid.visible) root.library.notePreview(draftTile.id)
            }
            KorvelProjectTile {
                x: 2
                y: 2
                width: parent.width - 4
                height: parent.height - 4
                objectName: draftTile.id !== "" ? "draft-" + draftTile.id : ""
                tile: draftTile
                project: draftTile.project
                scope: root.scope
                enabled: !root.locked
                // Cells are made many a turn: their covers decode on the workers.
                decodesInFrame: false
                onOpen: root.library.openDraft(draftTile.id)
            }
        }
    }

    // Exports of a signed-in account: the account's history across its devices.
    KorvelCloudExportsPanel {
        objectName: "cloudExportsPanel"
        visible: root.page === "exports" && root.library !== null && root.library.exportLedger
        panel: root.library !== null ? root.library.exportsPanel : null
        locked: root.locked
        bottomClearance: root.bottomClearance
        x: root.inset
        width: root.contentWidth
        height: root.height
    }

    // Exports: the finished copies on this device.
    Column {
        id: exportListHeader
        visible: root.page === "exports" && !root.library.exportLedger
        x: root.inset
        y: 0
        width: root.contentWidth
        spacing: 12
        bottomPadding: 16
        Search { pages: root.library; width: root.contentWidth; hint: "Search exported slideshows" }
        Small {
            width: parent.width
            wrapMode: Text.Wrap
            text: "Finished copies on this device. New exports are kept here automatically."
        }
        EmptyState {
            pages: root.library
            locked: root.locked
            width: root.contentWidth
            visible: root.page === "exports" && root.library.empty.title !== undefined
            glyph: "download_done"
            action: "View photo library"
            onAct: root.library.viewPhotoLibrary()
        }
    }

    ListView {
        id: exportList
        objectName: "exportList"
        visible: root.page === "exports" && !root.library.exportLedger
        x: root.inset
        width: root.contentWidth
        y: exportListHeader.y + exportListHeader.height
        height: root.height - y
        clip: true
        spacing: 12
        bottomMargin: root.bottomClearance + 12
        KorvelScrollActivity.notifies: true
        // Rows kept by their export: only the tiles on screen are made, and a change of the list
        // tells only the rows it touched. Once shown the list keeps its tiles while the section is
        // away (dropping the model in the press's turn held it); the rows are brought up to date as
        // the section shows. Hidden at a rest it lets them go (every script collection marked them
        // wherever the user went), and shown again makes them as at its first opening.
        property bool shownOnce: false
        onVisibleChanged: if (visible) shownOnce = true
        Component.onCompleted: if (visible) shownOnce = true
        model: shownOnce && !KorvelRestRelease.released ? root.library.exportRows : null
        reuseItems: true
        // A tile's body is made at its turn, a few a turn: until then the tile is its outline, so the
        // section's first open makes only the outlines with its press (the bodies of a screen of
        // tiles took that turn 7 ms). A cell handed another row keeps its body.
        readonly property KorvelBuildQueue builds: KorvelBuildQueue {
            objectName: "export-builds"
            sliceMs: 3
        }
        delegate: KorvelCard {
            id: exportTile
            required property string rowKey
            required property var row
            readonly property var tile: bodyPart.active ? root.library.exportTile(rowKey, row) : ({})
            objectName: "korvel-export-" + rowKey
            width: exportList.width
            height: 72 + 24
            spacing: 12
            tappable: !root.locked
            onTapped: root.library.openExport(exportTile.rowKey)
            Item {
                id: bodyPart
                property bool active: false
                width: exportList.width - 24
                height: 72
                Component.onCompleted: exportList.builds.enqueue(bodyPart)
                // A Repeater of one, as a Loader cannot make a bound component here; made once the
                // tile's texts are read.
                Repeater {
                    model: exportTile.tile.id !== undefined ? 1 : 0
                    delegate: Row {
                        spacing: 12
                        Rectangle {
                            width: 42
                            height: 72
                            radius: 8
                            color: "#E7E0F8"
                            clip: true
                            FileThumbnail {
                                anchors.fill: parent
                                visible: exportTile.tile.file !== ""
                                file: exportTile.tile.file
                            }
                            SlideThumbnail {
                                anchors.fill: parent
                                visible: exportTile.tile.slide !== ""
                                scope: root.scope
                                projectId: exportTile.tile.projectId
                                slide: exportTile.tile.slide
                                thumbnailWidth: 1080
                                grid: true
                            }
                        }
                        Column {
                            width: exportList.width - 42 - 12 - 24 - 24
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                text: exportTile.tile.name
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: KorvelTheme.onSurface
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 15
                                font.weight: Font.Bold
                            }
                            Small { width: parent.width; text: exportTile.tile.subtitle }
                        }
                        Small { anchors.verticalCenter: parent.verticalCenter; text: "\u203a"; font.pixelSize: 22 }
                    }
                }
            }
        }
    }
}
