pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The Inbox tab: the main view (filters, category cards, the three newest rows) or a category's
// rows split into "Priority" and "Other activity". `inbox` is a KorvelInboxState; `view` the
// DashboardView that keeps the scroll positions.
Item {
    id: root
    property var inbox: null
    property var view: null
    property string scope: ""
    property real bottomClearance: 0
    readonly property bool ready: inbox !== null
    readonly property bool inCategory: ready && inbox.category !== ""
    // The chips and the cards keep their delegates while the tab is away (their rows are told what
    // changed when it is back), so that an open makes none of them again.
    readonly property var held: view !== null ? view.inbox : inbox

    component SectionLabel: Text {
        textFormat: Text.PlainText
        topPadding: 16
        bottomPadding: 4
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    component IconButton: Rectangle {
        id: button
        property string icon: ""
        property string tip: ""
        property bool usable: true
        property color ink: KorvelTheme.onSurfaceVariant
        signal clicked()
        width: 40
        height: 40
        radius: 20
        color: tap.pressed ? "#EEE8F0" : "transparent"
        opacity: usable ? 1 : 0.4
        Accessible.role: Accessible.Button
        Accessible.name: tip
        KorvelInboxIcon {
            anchors.centerIn: parent
            width: 22
            height: 22
            name: button.icon
            ink: button.ink
        }
        TapHandler {
            id: tap
            enabled: button.usable
            onTapped: button.clicked()
        }
    }

    component Chips: Flickable {
        id: chips
        property var inbox: null
        property var held: null
        height: 36
        contentWidth: chipRow.implicitWidth
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        Row {
            id: chipRow
            spacing: 8
            Repeater {
                model: chips.held !== null ? chips.held.chipRows : null
                delegate: Rectangle {
                    id: chip
                    required property string key
                    required property string name
                    required property string label
                    required property bool selected
                    objectName: key
                    height: 34
                    width: chipText.implicitWidth + 28
                    radius: 17
                    color: selected ? "#E7E0F8" : "white"
                    border.color: selected ? "#6A45E8" : "#E8E2DA"
                    Accessible.role: Accessible.Button
                    Accessible.name: label
                    Text {
                        id: chipText
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: chip.label
                        color: chip.selected ? "#3A2A7A" : KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    // Filters work even while the Inbox is busy.
                    TapHandler { onTapped: if (chips.inbox !== null) chips.inbox.selectFilter(chip.name) }
                }
            }
        }
    }

    component Actions: Row {
        id: actions
        property var inbox: null
        signal settingsRequested()
        spacing: 4
        IconButton {
            objectName: "inbox-mark-all-read"
            icon: "playlist_add_check_rounded"
            tip: "Mark all read"
            usable: actions.inbox !== null && actions.inbox.canMarkAll
            ink: usable ? "#6A45E8" : KorvelTheme.onSurfaceVariant
            onClicked: actions.inbox.markAllRead()
        }
        IconButton {
            objectName: "inbox-settings"
            visible: actions.inbox !== null && actions.inbox.showSettings
            icon: "tune_rounded"
            tip: "Inbox settings"
            usable: actions.inbox !== null && actions.inbox.enabled
            onClicked: actions.settingsRequested()
        }
    }

    // A list over one of the Inbox's row models: only the rows in and near the view are made, a
    // row scrolled out is handed the one scrolling in, and a change of the list tells only the
    // rows it moved, added, removed or changed. The header above the rows (the item given
    // `headColumn` as its parent) and the empty state below them are the content's own items,
    // in the view's margins.
    component Rows: ListView {
        id: list
        property var inbox: null
        property var view: null
        property string scope: ""
        property real bottomClearance: 0
        property KorvelBuildQueue builds: null
        // The row model, or null for none.
        property var wanted: null
        // Where the view's place is kept; "" for nowhere.
        property string key: ""
        property bool emptyShown: false
        readonly property Item headColumn: head
        model: listed
        spacing: 10
        topMargin: headItem.height
        bottomMargin: footItem.height + bottomClearance + 16
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        reuseItems: true
        // No highlight shows, but the view's empty one would glide after the first row's place,
        // guessed again far down, drawing frames long after a scroll.
        highlightFollowsCurrentItem: false
        KorvelScrollActivity.notifies: true
        // Until its turn in the build queue a row is its outline, as tall as the last made.
        property real rowHeight: 110
        // The rows come the turn after the model: the press's turn shows the header, the next
        // makes the rows' cells (both with the dashboard's change held the frame).
        property var listed: null
        onWantedChanged: {
            if (wanted === null) listed = null
            else lister.restart()
        }
        Timer {
            id: lister
            interval: 0
            onTriggered: list.listed = list.wanted
        }
        readonly property real pageWidth: Math.min(width - 32, 880)
        readonly property real pageX: (width - pageWidth) / 2
        // The view keeps its place, as an offset from the page's top (the header's), which stays
        // while the header grows or shrinks.
        property real pinned: 0
        property bool placing: false
        // From a change of key until its header is laid out, the offset waits to be restored.
        property bool restoring: false
        // Where the page starts, the header's top, read as it is now (a binding of it may not
        // have followed a change of the margin yet).
        function topY() { return originY - topMargin }
        function place() {
            placedMargin = topMargin
            placing = true
            contentY = topY() + pinned
            placing = false
        }
        onKeyChanged: {
            restoring = true
            restorer.restart()
        }
        Timer {
            id: restorer
            interval: 0
            onTriggered: {
                // The offset is placed over the rows it was kept for.
                if (list.listed !== list.wanted) {
                    restart()
                    return
                }
                head.forceLayout()
                list.pinned = list.view !== null && list.key !== "" ? list.view.scrollOffset(list.key) : 0
                list.restoring = false
                list.place()
            }
        }
        property real placedMargin: 0
        onTopMarginChanged: place()
        Component.onCompleted: {
            if (wanted !== null) lister.restart()
            place()
        }
        onContentYChanged: {
            // A move the margin's change made (the view keeps in its bounds first) is no user's.
            if (placing || restoring || topMargin !== placedMargin) return
            pinned = Math.max(0, contentY - topY())
            if (view !== null && key !== "") view.keepScrollOffset(key, pinned)
        }

        // Each section's first row shows its name above it.
        // Wrapped: an inline component's delegate is not made a component of itself.
        delegate: Component {
            Column {
                id: cell
                required property QtObject row
                required property string heading
                required property int index
                x: list.pageX
                width: list.pageWidth
                SectionLabel {
                    visible: cell.heading !== ""
                    // The rows' spacing stands above a later section's name.
                    topPadding: cell.index === 0 ? 16 : 16 - list.spacing
                    text: cell.heading
                }
                KorvelInboxRow {
                    width: cell.width
                    values: cell.row
                    inbox: list.inbox
                    scope: list.scope
                    builds: list.builds
                    placeholderHeight: list.rowHeight
                    onImplicitHeightChanged: if (made !== null) list.rowHeight = implicitHeight
                }
            }
        }

        Item {
            id: headItem
            parent: list.contentItem
            y: list.originY - height
            width: list.width
            height: head.implicitHeight
            Column {
                id: head
                x: list.pageX
                width: list.pageWidth
                topPadding: 4
            }
        }

        Item {
            id: footItem
            parent: list.contentItem
            y: list.originY + list.contentHeight
            width: list.width
            height: foot.implicitHeight
            Column {
                id: foot
                x: list.pageX
                width: list.pageWidth
                Item { visible: empty.visible; width: 1; height: 20 }
                KorvelEmptyState {
                    id: empty
                    objectName: "inbox-empty"
                    visible: list.inbox !== null && list.emptyShown
                    width: parent.width
                    // The drawn icon nearest each named one.
                    icon: list.inbox !== null ? (list.inbox.emptyIcon === "hourglass_empty_rounded" ? "refresh" : "inbox") : ""
                    title: list.inbox !== null ? list.inbox.emptyTitle : ""
                    message: list.inbox !== null ? list.inbox.emptyMessage : ""
                }
                Item { visible: empty.visible; width: 1; height: 20 }
            }
        }
    }

    readonly property KorvelBuildQueue builds: KorvelBuildQueue {
        objectName: "inbox-builds"
        sliceMs: 3
    }

    // A category's page covers the main view's, which stays as it was beneath it (its header, its
    // cards and its rows neither hidden nor laid out again), so that the way back only takes the
    // category's page away. The list in view answers to "inbox-list".
    Rows {
        id: categoryList
        objectName: root.inCategory ? "inbox-list" : "inbox-category-list"
        anchors.fill: parent
        z: 1
        visible: root.inCategory
        inbox: root.inbox
        view: root.view
        scope: root.scope
        bottomClearance: root.bottomClearance
        builds: root.builds
        // The open category's place, and its rows.
        readonly property string shownKey: root.inCategory ? root.inbox.scrollKey : ""
        onShownKeyChanged: if (shownKey !== "") key = shownKey
        readonly property bool tabShown: root.ready
        onTabShownChanged: if (!tabShown) key = ""
        wanted: root.ready && key !== "" ? root.inbox.rows : null
        emptyShown: root.inCategory && root.inbox.emptyShown
        // Once the main view's frame is drawn, the category's cells go, in a turn of their own: kept,
        // they were marked at each of the engine's collections and went with the tab.
        Connections {
            target: categoryList.Window.window
            enabled: !root.inCategory && categoryList.key !== ""
            function onFrameSwapped() { releaser.restart() }
        }
        Timer {
            id: releaser
            interval: 0
            onTriggered: if (!root.inCategory) categoryList.key = ""
        }
        Rectangle {
            parent: categoryList
            anchors.fill: parent
            z: -1
            color: KorvelTheme.pageBackground
        }
        // One item given the list's header: its items keep their order.
        Column {
            parent: categoryList.headColumn
            width: parent.width
            // The title and the actions, the chips below.
            Item {
                width: parent.width
                height: 44
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Activity"
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.ExtraBold
                }
                Actions {
                    inbox: root.inbox
                    onSettingsRequested: settings.open()
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Item { width: 1; height: 8 }
            Chips {
                inbox: root.inbox
                held: root.held
                width: parent.width
            }
        }
    }

    Rows {
        id: mainList
        objectName: root.inCategory ? "inbox-main-list" : "inbox-list"
        anchors.fill: parent
        // Covered: it takes no press and tells nothing to assistive tools.
        enabled: !root.inCategory
        Accessible.ignored: root.inCategory
        inbox: root.inbox
        view: root.view
        scope: root.scope
        bottomClearance: root.bottomClearance
        builds: root.builds
        wanted: root.ready ? root.inbox.recentRows : null
        key: root.ready ? root.inbox.recentScrollKey : ""
        emptyShown: root.ready && !root.inCategory && root.inbox.emptyShown
        Column {
            parent: mainList.headColumn
            width: parent.width
            // The chips, then the actions.
            Item {
                width: parent.width
                height: 44
                Chips {
                    inbox: root.inbox
                    held: root.held
                    anchors.left: parent.left
                    anchors.right: mainActions.left
                    anchors.verticalCenter: parent.verticalCenter
                }
                Actions {
                    id: mainActions
                    inbox: root.inbox
                    onSettingsRequested: settings.open()
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            // The category cards and the newest rows.
            SectionLabel { text: "Categories" }
            Column {
                width: parent.width
                spacing: 8
                Repeater {
                    model: root.held !== null ? root.held.cardRows : null
                    delegate: KorvelCard {
                        id: card
                        required property string key
                        required property string name
                        required property string label
                        required property string icon
                        required property string colour
                        required property string subtitle
                        required property int unread
                        required property string unreadLabel
                        objectName: key
                        width: parent.width
                        spacing: 14
                        verticalSpacing: 10
                        radius: 20
                        tappable: root.ready && root.inbox.enabled
                        onTapped: root.inbox.openCategory(card.name)
                        Accessible.role: Accessible.Button
                        Accessible.name: label
                        Row {
                            width: card.width - 28
                            spacing: 12
                            Rectangle {
                                width: 40
                                height: 40
                                radius: 20
                                color: card.colour
                                KorvelInboxIcon {
                                    anchors.centerIn: parent
                                    name: card.icon
                                    ink: "#382E38"
                                }
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 40 - 12 - trailing.width - 12
                                spacing: 2
                                Text {
                                    textFormat: Text.PlainText
                                    text: card.label
                                    color: KorvelTheme.onSurface
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 14
                                    font.weight: Font.Bold
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    text: card.subtitle
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: KorvelTheme.onSurfaceVariant
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 12
                                }
                            }
                            Row {
                                id: trailing
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                Text {
                                    textFormat: Text.PlainText
                                    visible: card.unread > 0
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: card.unread
                                    color: "#6A45E8"
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 14
                                    font.weight: Font.Bold
                                    Accessible.name: card.unreadLabel
                                }
                                KorvelInboxIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "chevron_right"
                                    ink: KorvelTheme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }
            }
            Item {
                width: parent.width
                height: recentLabel.implicitHeight
                SectionLabel { id: recentLabel; text: "Recent slideshows" }
                Text {
                    objectName: "inbox-all-activity"
                    textFormat: Text.PlainText
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    bottomPadding: 4
                    text: "All activity"
                    color: root.ready && root.inbox.enabled ? "#6A45E8" : KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    TapHandler {
                        enabled: root.ready && root.inbox.enabled
                        onTapped: root.inbox.openCategory("all")
                    }
                }
            }
        }
    }

    KorvelReviewOptionsSheet {
        id: settings
        objectName: "inbox-options-sheet"
        KorvelSettingsRow {
            title: root.ready ? root.inbox.settingsTitle : ""
            subtitle: root.ready ? root.inbox.settingsSubtitle : ""
            value: root.ready && root.inbox.settingsOn
            switchKey: "inbox-notifications"
            changeAction: root.ready && root.inbox.settingsEnabled ? function(on) { root.inbox.setNotifications(on) } : null
        }
    }
}
