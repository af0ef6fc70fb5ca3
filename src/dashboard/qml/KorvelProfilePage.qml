pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The Profile tab: the creator header, the pinned slideshows, the sub-tabs and the entries of the
// selected one (the slideshow grid, the settings list or the privacy list). `profile` is the
// dashboard's ProfilePageView; every text and decision comes from it. The host's setting rows
// come in through `layoutControl`, `overlaySettings` and `editorTile`.
Item {
    id: root
    property var view: null
    property var layoutControl: null
    property var overlaySettings: null
    property var editorTile: null
    property bool reduceMotion: false
    property real bottomClearance: 0
    readonly property var profile: view !== null ? view.profile : null
    readonly property bool ready: profile !== null
    // Where tiles count their loading covers: a tile that goes after the page was detached still
    // takes its count back from the profile it counted on.
    property var counter: null
    onProfileChanged: if (profile !== null) counter = profile
    Component.onCompleted: if (profile !== null) counter = profile
    readonly property bool wide: ready && profile.wide
    readonly property real side: wide ? 20 : 0
    readonly property real inset: wide ? 0 : 20
    // The Settings rows made so far ahead of their sub-tab; none while the page is hidden. The
    // rows themselves come once the page's blocks are made (at once when the page opens on them),
    // and stay while the page holds its view.
    property int settingsMade: 0
    property bool settingsDue: false
    readonly property bool settingsWanted: ready && visible && (profile.tab === 1 || (made > 3 && made >= blockCount))
    onSettingsWantedChanged: if (settingsWanted) settingsDue = true
    // The page's blocks are made over the turns after it shows, one a turn, top first: the
    // header, the pinned row, the sub-tabs, then a grid row a turn; once made they stay while the
    // page holds its view.
    property int made: 0
    readonly property int blockCount: ready && visible ? 3 + gridRows.count : 0
    function makeNext() {
        if (made >= blockCount) return
        made += 1
        if (made < blockCount) nextBlock.start()
    }
    onBlockCountChanged: if (made < blockCount) nextBlock.start()
    Timer {
        id: nextBlock
        interval: 0
        onTriggered: root.makeNext()
    }
    onReadyChanged: if (!ready) {
        settingsMade = 0
        settingsDue = false
        made = 0
    }
    Timer {
        interval: 16
        repeat: true
        running: root.ready && root.visible && root.settingsDue && root.settingsMade < settingsRows.count
        onTriggered: root.settingsMade += 1
    }

    Flickable {
        id: list
        objectName: "profile-list"
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.implicitHeight + 32 + root.bottomClearance
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onContentYChanged: if (root.ready && root.profile.tab === 0) root.profile.scrolled(contentHeight - height - contentY)
        onContentHeightChanged: if (root.ready && root.profile.tab === 0 && contentHeight > 0) root.profile.scrolled(contentHeight - height - contentY)

        Column {
            id: page
            x: root.side
            y: 12
            width: list.width - 2 * root.side

            // The creator header.
            Item {
                width: parent.width
                height: (root.wide ? wideHeader.implicitHeight : compactHeader.implicitHeight) + 4
                KorvelProfileWideHeader {
                    id: wideHeader
                    objectName: "profile-header-wide"
                    visible: root.wide
                    y: 4
                    width: parent.width
                    profile: root.wide && root.made > 0 ? root.profile : null
                }
                CreatorProfileHeader {
                    id: compactHeader
                    objectName: "profile-header"
                    visible: !root.wide
                    x: root.inset
                    y: 4
                    width: parent.width - 2 * root.inset
                    readonly property bool due: root.ready && !root.wide && root.made > 0
                    header: due ? root.profile.header : ({})
                    columns: due ? root.profile.statColumns(width - avatarSize - 16, 1) : ({ gap: 14, widths: [] })
                    avatarSize: due ? root.profile.avatarDiameter(width, 1) : 98
                    onAvatarTapped: root.profile.editProfile()
                    onAvatarHeld: root.profile.editProfile()
                    onAvatarError: root.profile.avatarFailed()
                    onShortcut: key => root.shortcut(key)
                }
            }
            Item { width: 1; height: root.wide ? 16 : 10 }

            // The pinned slideshows.
            ListView {
                id: pinRow
                objectName: "profile-pinned-slideshows"
                // Every size has a value also while the page is detached: a size binding that
                // comes out undefined resets its item, and an item whose binding reset itself and
                // then went with its delegate leaves that binding live on this layout.
                readonly property var layout: root.ready ? root.profile.pinLayout
                    : ({ circle: 58, border: 1.5, inset: 2, gap: 5, labelSize: 11.5, itemWidth: 66, spacing: 10, height: 90 })
                x: root.inset
                width: parent.width - 2 * root.inset
                height: layout.height !== undefined ? layout.height : 90
                orientation: ListView.Horizontal
                spacing: layout.spacing !== undefined ? layout.spacing : 10
                clip: true
                interactive: contentWidth > width
                model: root.ready && root.made > 1 ? root.profile.pins : []
                delegate: Item {
                    id: pin
                    required property var modelData
                    objectName: modelData.key
                    width: pinRow.layout.itemWidth
                    height: pinRow.height
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.tooltip
                    Rectangle {
                        id: circle
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: pinRow.layout.circle
                        height: width
                        radius: width / 2
                        color: pin.modelData.kind === "add" ? "#F1ECFB" : "white"
                        border.width: pinRow.layout.border ?? 1.5
                        border.color: pin.modelData.kind === "add" ? "#D8CCF3" : KorvelTheme.primary
                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: pinRow.layout.inset + pinRow.layout.border
                            radius: width / 2
                            clip: true
                            color: pin.modelData.kind === "synced" ? "#EEE8FC" : "transparent"
                            SlideCoverThumbnail {
                                anchors.fill: parent
                                visible: pin.modelData.kind === "project" && pin.modelData.cover.project !== undefined
                                scope: root.ready ? root.profile.scope : ""
                                project: pin.modelData.cover.project !== undefined ? pin.modelData.cover.project : ""
                                retryDelay: 1000
                                decodesInFrame: false
                            }
                            KorvelRoundMask {
                                anchors.fill: parent
                                visible: pin.modelData.kind === "project"
                                outside: "white"
                            }
                        }
                        Text {
                            visible: pin.modelData.kind !== "project" || pin.modelData.cover.project === undefined
                            anchors.centerIn: parent
                            text: pin.modelData.kind === "add" ? "+" : "\u21bb"
                            color: KorvelTheme.primary
                            font.pixelSize: pin.modelData.kind === "add" ? 28 : 20
                            font.weight: Font.Bold
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.top: circle.bottom
                        anchors.topMargin: pinRow.layout.gap
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: pin.modelData.label
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: pinRow.layout.labelSize ?? 12
                        font.weight: Font.Medium
                    }
                    TapHandler {
                        enabled: root.ready && !root.profile.locked
                        onTapped: pin.modelData.kind === "add" ? root.profile.addPin() : root.profile.openPin(pin.modelData.origin)
                        onLongPressed: if (pin.modelData.kind !== "add") root.profile.holdPin(pin.modelData.origin)
                    }
                    TapHandler {
                        enabled: root.ready && !root.profile.locked && pin.modelData.kind !== "add"
                        acceptedButtons: Qt.RightButton
                        onTapped: root.profile.holdPin(pin.modelData.origin)
                    }
                }
            }
            Item { width: 1; height: root.wide ? 8 : 2 }

            // The sub-tab bar.
            Item {
                width: parent.width
                height: 56
                Row {
                    anchors.fill: parent
                    Repeater {
                        model: root.ready && root.made > 2 ? root.profile.tabs : []
                        delegate: Item {
                            id: tabButton
                            required property var modelData
                            required property int index
                            readonly property bool selected: root.ready && root.profile.tab === index
                            objectName: modelData.key
                            width: parent.width / 3
                            height: 56
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.label
                            Column {
                                anchors.centerIn: parent
                                spacing: 2
                                Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: tabButton.index === 0 ? "\u25a6" : tabButton.index === 1 ? "\u2630" : "\u25c8"
                                    color: tabButton.selected ? "#6A45E8" : "#8A8797"
                                    font.pixelSize: 18
                                }
                                Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    text: tabButton.modelData.label
                                    color: tabButton.selected ? KorvelTheme.onSurface : "#8A8797"
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 13
                                    font.weight: tabButton.selected ? Font.Bold : Font.Normal
                                }
                            }
                            Rectangle {
                                visible: tabButton.selected
                                anchors.bottom: parent.bottom
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: parent.width * 0.6
                                height: 2.5
                                color: "#6A45E8"
                            }
                            TapHandler { onTapped: root.profile.selectTab(tabButton.index) }
                        }
                    }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: KorvelTheme.outlineVariant
                }
            }
            Item { width: 1; height: 8 }

            // Slideshows: the empty card, the grid rows and "Show more slideshows".
            Column {
                id: slideshows
                visible: root.ready && root.profile.tab === 0
                width: parent.width
                spacing: 3
                Item { width: 1; height: 9 }
                KorvelEmptyState {
                    visible: root.ready && root.profile.emptyCard.title !== undefined
                    x: root.inset
                    width: parent.width - 2 * root.inset
                    icon: "video_library"
                    title: root.ready && root.profile.emptyCard.title !== undefined ? root.profile.emptyCard.title : ""
                    message: root.ready && root.profile.emptyCard.message !== undefined ? root.profile.emptyCard.message : ""
                    actionLabel: root.ready && root.profile.emptyCard.action !== undefined ? root.profile.emptyCard.action : ""
                    action: actionLabel !== "" ? function() { root.profile.createSlideshow() } : null
                }
                // The rows are kept while the grid changes around them: a row remakes its cells only
                // when they change, and a hidden grid keeps its rows for when it is shown again. A
                // row makes its cells once it comes within a screen of the view, and keeps them.
                Repeater {
                    id: gridRows
                    model: root.ready ? root.profile.grid : null
                    delegate: Row {
                        id: gridRow
                        required property var cellRow
                        required property int index
                        readonly property real cell: (slideshows.width - 6) / 3
                        readonly property real rowTop: page.y + slideshows.y + y
                        readonly property bool near: rowTop < list.contentY + 2 * list.height && rowTop + height > list.contentY - list.height
                        readonly property bool due: near && index < root.made - 3
                        property bool reached: false
                        onDueChanged: if (due) reached = true
                        Component.onCompleted: if (due) reached = true
                        width: slideshows.width
                        height: cell * 4 / 3
                        spacing: 3
                        Repeater {
                            model: gridRow.reached ? gridRow.cellRow.cells : []
                            delegate: Item {
                                id: cell
                                required property var modelData
                                objectName: modelData.key !== undefined ? modelData.key : "profile-empty-cell"
                                width: gridRow.cell
                                height: gridRow.cell * 4 / 3
                                // Each tile moves the background preview work to what is on screen.
                                // The cell makes the content of its kind alone (it made both, one
                                // hidden); a change of its row's cells makes new cells.
                                Component.onCompleted: {
                                    if (modelData.kind === "project" && root.view !== null) root.view.library.notePreview(modelData.id)
                                    const kind = modelData.kind === "drafts" ? root.draftsCell
                                               : modelData.kind === "project" ? root.projectCell : null
                                    if (kind !== null) kind.createObject(cell, { cellData: cell.modelData })
                                }
                            }
                        }
                    }
                }
                Item {
                    // Below the grid's first row: until it is made, what the grid holds is not read.
                    visible: root.ready && root.made > 3 && root.profile.showMore
                    width: parent.width
                    height: 48
                    Text {
                        objectName: "profile-show-more-slideshows"
                        anchors.centerIn: parent
                        text: "Show more slideshows  \u2304"
                        color: KorvelTheme.primary
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        TapHandler { onTapped: root.profile.showMoreRows() }
                    }
                }
            }

            // Settings and Privacy: their rows in order, in one column so that a switch between them
            // lays the page out once. The Settings rows are made ahead, one a frame while the page is
            // shown, and kept, so that the sub-tab opens on rows already made (all at once if it comes first).
            Column {
                visible: root.ready && root.profile.tab !== 0
                x: root.inset
                width: parent.width - 2 * root.inset
                spacing: 6
                Repeater {
                    id: settingsRows
                    model: root.ready && root.settingsDue ? root.profile.settingsRows : []
                    delegate: KorvelProfileListRow {
                        required property var modelData
                        required property int index
                        active: index < root.settingsMade || (root.ready && root.profile.tab === 1)
                        visible: root.ready && root.profile.tab === 1
                        width: parent.width
                        entry: modelData
                        view: root.view
                        layoutControl: root.layoutControl
                        overlaySettings: root.overlaySettings
                        editorTile: root.editorTile
                    }
                }
                Repeater {
                    model: root.ready && root.profile.tab === 2 ? root.profile.privacyRows : []
                    delegate: KorvelProfileListRow {
                        required property var modelData
                        width: parent.width
                        entry: modelData
                        view: root.view
                        layoutControl: root.layoutControl
                        overlaySettings: root.overlaySettings
                        editorTile: root.editorTile
                    }
                }
            }
        }
    }

    // The cover progress: 2 high across the top of the Slideshows list; absent while no cover loads.
    Rectangle {
        objectName: "profile-preview-progress"
        visible: root.ready && root.profile.tab === 0 && root.profile.progress >= 0
        width: parent.width
        height: 2
        color: "#E7E0F8"
        Accessible.role: Accessible.ProgressBar
        Accessible.name: "Loading slideshow previews"
        Rectangle {
            width: parent.width * (root.ready ? Math.max(0, root.profile.progress) : 0)
            height: parent.height
            color: KorvelTheme.primary
        }
    }

    // A grid cell's content, by the cell's kind.
    property Component draftsCell: KorvelProfileDraftsFolder {
        property var cellData: ({})
        anchors.fill: parent
        folder: cellData
        scope: root.ready ? root.profile.scope : ""
        enabled: root.ready && !root.profile.locked
        onOpen: root.profile.openDrafts()
    }
    property Component projectCell: ProfilePressTile {
        id: pressTile
        property var cellData: ({})
        anchors.fill: parent
        holdable: true
        interactive: root.ready && !root.profile.locked
        reduceMotion: root.reduceMotion
        onTapped: root.profile.openTile(pressTile.cellData.id)
        onHeld: rect => root.profile.holdTile(pressTile.cellData.id, rect.x, rect.y, rect.width, rect.height)
        KorvelProjectTile {
            anchors.fill: parent
            radius: 2
            tile: pressTile.cellData
            project: pressTile.cellData.project ?? ""
            scope: root.ready ? root.profile.scope : ""
            enabled: false
            decodesInFrame: false
            onCoverLoading: delta => {
                const counter = root.profile !== null ? root.profile : root.counter
                if (counter !== null) counter.coverLoading(delta)
            }
        }
    }

    function shortcut(key) {
        if (key === "edit") profile.editProfile()
        else if (key === "photos") profile.openPhotos()
        else if (key === "exports") profile.openExports()
        else if (key === "share") profile.share()
    }
}
