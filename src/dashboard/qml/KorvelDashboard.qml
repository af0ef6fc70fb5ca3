pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The dashboard's frame and its home page. `view` is a DashboardView; every decision and text
// comes from it. Hosted, the host draws the tab bars and `badge` (when set) takes the plain
// pill's place in the header; unhosted, the frame draws plain bars of its own.
Rectangle {
    id: root
    property var view: null
    property bool hosted: false
    property alias badge: badgeSlot.data
    // Room the host keeps free at the bottom (its floating bar); the page colour still fills it.
    property real bottomClearance: 0
    // The host's setting rows for the Profile tab's Settings list; none leaves a row empty.
    property var layoutControl: null
    property var overlaySettings: null
    property var editorTile: null
    property bool reduceMotion: false
    readonly property bool ready: view !== null
    readonly property bool wide: width >= 900
    readonly property real railWidth: wide && !hosted ? 216 : 0
    readonly property real barHeight: wide || hosted ? 0 : 64
    // The Batch section draws its own header; the frame keeps only the badge, over the workspace's slot.
    readonly property bool batchShown: ready && view.section === "Batch" && view.batchWorkspace !== null
    color: KorvelTheme.pageBackground
    onWidthChanged: if (view) view.width = width
    Component.onCompleted: if (view) view.width = width
    onViewChanged: if (view) view.width = width

    // Unhosted tab bars: a side rail when wide, a bottom bar otherwise.
    Rectangle {
        id: rail
        visible: root.wide && !root.hosted
        width: root.railWidth
        height: parent.height
        color: KorvelTheme.surfaceContainerLow
        Column {
            x: 16
            y: 24
            width: parent.width - 32
            spacing: 6
            Row {
                spacing: 8
                bottomPadding: 14
                KorvelBrandMark { size: 28 }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "korvel"
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.ExtraBold
                }
            }
            Repeater {
                model: [[0, "Home"], [1, "Slideshows"], [2, "Create slideshow"], [3, "Inbox"], [4, "Profile"]]
                delegate: Rectangle {
                    id: railItem
                    required property var modelData
                    width: parent.width
                    height: 40
                    radius: 12
                    color: root.ready && root.view.tab === modelData[0] && modelData[0] !== 2 ? "#E7E0F8"
                        : modelData[0] === 2 ? KorvelTheme.primary : "transparent"
                    Text {
                        textFormat: Text.PlainText
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: railItem.modelData[1]
                        color: railItem.modelData[0] === 2 ? KorvelTheme.onPrimary : KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    // The Inbox's unread rows.
                    Rectangle {
                        readonly property int count: root.ready && root.view.inbox !== null ? root.view.inbox.unread : 0
                        visible: railItem.modelData[0] === 3 && count > 0
                        objectName: "inbox-badge"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(18, badgeCount.implicitWidth + 8)
                        height: 18
                        radius: 9
                        color: "#6A45E8"
                        Text {
                            id: badgeCount
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: parent.count > 99 ? "99+" : parent.count
                            color: "white"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 10
                            font.weight: Font.Bold
                        }
                    }
                    activeFocusOnTab: (root.ready && !root.view.locked) || activeFocus
                    Keys.onReturnPressed: root.view.selectTab(railItem.modelData[0])
                    Keys.onEnterPressed: root.view.selectTab(railItem.modelData[0])
                    Keys.onSpacePressed: root.view.selectTab(railItem.modelData[0])
                    TapHandler {
                        enabled: root.ready && !root.view.locked
                        onTapped: root.view.selectTab(railItem.modelData[0])
                    }
                }
            }
        }
    }

    Item {
        id: content
        x: root.railWidth
        width: root.width - root.railWidth
        height: root.height - root.barHeight - root.bottomClearance

        // Header row: back, brand mark and title, the connection badge.
        Item {
            id: header
            x: Math.max(20, (content.width - 1120) / 2)
            y: 16
            width: Math.min(content.width - 40, 1120)
            height: 44
            Row {
                id: titleRow
                visible: !root.batchShown
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                KorvelDashboardButton {
                    visible: root.ready && root.view.showBack
                    text: "Back"
                    enabled: root.ready && !root.view.locked
                    onClicked: root.view.closeSection()
                }
                KorvelBrandMark {
                    visible: root.ready && root.view.showWordmark
                    size: 30
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "korvel-dashboard-title"
                    anchors.verticalCenter: parent.verticalCenter
                    text: !root.ready ? "" : root.view.showWordmark ? "korvel" : root.view.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: root.ready && root.view.showWordmark ? 24 : 26
                    font.weight: Font.ExtraBold
                }
            }
            Item {
                id: badgeSlot
                x: root.batchShown ? batchWorkspace.x + batchWorkspace.badgeX - header.x : parent.width - width
                anchors.verticalCenter: parent.verticalCenter
                width: childrenRect.width
                height: childrenRect.height
            }
            // The status pill; beside a connection badge it shows only while there is a status to read
            // and room for it between the title and the badge.
            Rectangle {
                readonly property real room: parent.width - titleRow.width - badgeSlot.width - 32
                objectName: "korvel-dashboard-status"
                visible: !root.batchShown && (badgeSlot.children.length === 0 || (root.ready && root.view.syncStatus !== "" && room >= 120))
                anchors.right: badgeSlot.left
                anchors.rightMargin: badgeSlot.width > 0 ? 8 : 0
                anchors.verticalCenter: parent.verticalCenter
                width: badgeSlot.children.length === 0 ? badgeText.implicitWidth + 24 : Math.min(badgeText.implicitWidth + 24, room)
                height: Math.max(30, badgeText.height + 10)
                radius: 15
                color: KorvelTheme.surfaceContainerHigh
                Text {
                    id: badgeText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    width: parent.width - 24
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: root.ready && root.view.syncStatus !== "" ? root.view.syncStatus : "Connections"
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
                activeFocusOnTab: (root.ready && !root.view.locked) || activeFocus
                Keys.onReturnPressed: root.view.openSettings()
                Keys.onEnterPressed: root.view.openSettings()
                Keys.onSpacePressed: root.view.openSettings()
                TapHandler {
                    enabled: root.ready && !root.view.locked
                    onTapped: root.view.openSettings()
                }
            }
        }

        // The one header notice: an error with its Retry, or the progress of a blocking step.
        KorvelCard {
            id: notice
            objectName: "headerNotice"
            visible: root.ready && root.view.noticeKind !== ""
            z: 2
            x: header.x
            y: header.y + header.height + 8
            width: header.width
            height: noticeColumn.implicitHeight + 28
            spacing: 14
            fill: root.ready && root.view.noticeKind === "error" ? "#FFF4F2" : KorvelTheme.surfaceContainerLowest
            borderColor: root.ready && root.view.noticeKind === "error" ? "#F2C4BC" : KorvelTheme.outlineVariant
            Column {
                id: noticeColumn
                width: parent.width
                spacing: 6
                Row {
                    spacing: 8
                    KorvelGlyph {
                        visible: root.ready && root.view.noticeKind === "error"
                        name: "error_outline"
                        ink: KorvelTheme.schemeError
                        width: 18
                        height: 18
                    }
                    LoadingSpinner {
                        visible: root.ready && root.view.noticeKind === "progress"
                        width: 18
                        height: 18
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: root.ready && root.view.noticeKind === "error" ? "Korvel connection issue" : (root.ready ? root.view.noticeText : "")
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    visible: root.ready && root.view.noticeKind === "error"
                    width: parent.width
                    text: root.ready ? root.view.noticeText : ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                }
                KorvelDashboardButton {
                    visible: root.ready && root.view.noticeKind === "error"
                    text: "Retry"
                    enabled: root.ready && !root.view.locked
                    onClicked: root.view.retry()
                }
            }
        }

        KorvelDashboardHome {
            id: home
            objectName: "homePage"
            visible: root.ready && root.view.isHomePage && !openingPreview.visible
            view: root.view
            wide: root.wide
            y: header.y + header.height + 8
            width: content.width
            height: content.height - y
        }

        KorvelProcessingPage {
            objectName: "processingPage"
            readonly property bool shown: root.ready && root.view.section === "Processing"
            // Left, the page keeps its cards until the App rests: letting them go as it hid took
            // them out of the home's first frame back. Hidden at a rest it lets them go.
            property bool opened: false
            onShownChanged: if (shown) opened = true
            visible: shown
            view: shown || (opened && !KorvelRestRelease.released) ? root.view : null
            scope: root.ready ? root.view.scope : ""
            bottomClearance: root.bottomClearance
            y: header.y + header.height + 8
            width: content.width
            height: content.height - y
        }

        // The Batch section: the workspace, with its own header in place of the frame's. The
        // workspace stays bound once shown: hidden it is left alone until the section opens again,
        // so leaving keeps its cards and coming back makes only what changed.
        BatchWorkspaceView {
            id: batchWorkspace
            property bool opened: false
            visible: root.batchShown && !openingPreview.visible
            onVisibleChanged: if (visible) opened = true
            workspace: root.ready && (root.batchShown || opened) ? root.view.batchWorkspace : null
            scope: root.ready ? root.view.scope : ""
            badgeWidth: badgeSlot.width
            reduceMotion: root.reduceMotion
            width: content.width
            height: content.height
        }

        // While a project opens, its photo stands in for the page; one preview for each opening.
        // The photo is made the turn after the press (an open that ends in the press's own turn
        // shows its review and makes no photo), over a placeholder of its size until it decodes.
        Item {
            id: openingPreview
            objectName: "openingPreview"
            readonly property var opening: root.ready ? root.view.library.opening : ({})
            visible: opening.slide !== undefined
            property bool due: false
            onVisibleChanged: if (!visible) due = false
            z: 1
            y: header.y + header.height + 8
            width: Math.min(content.width - 40, (content.height - y - 24) * 9 / 16)
            height: width * 16 / 9
            x: (content.width - width) / 2
            Timer {
                interval: 0
                running: openingPreview.visible && !openingPreview.due
                onTriggered: openingPreview.due = true
            }
            Rectangle {
                objectName: "openingPlaceholder"
                anchors.fill: parent
                radius: 11
                color: "#F2EFF8"
            }
            Repeater {
                model: openingPreview.visible && openingPreview.due ? [openingPreview.opening] : []
                delegate: LocalGridWhileLoading {
                    required property var modelData
                    width: openingPreview.width
                    height: openingPreview.height
                    scope: root.ready ? root.view.scope : ""
                    projectId: modelData.projectId
                    slide: modelData.slide
                }
            }
        }

        KorvelLibraryPages {
            id: libraryPages
            objectName: "libraryPages"
            visible: root.ready && !root.view.isHomePage && page !== "" && !openingPreview.visible
            view: root.view
            y: header.y + header.height + 8
            width: content.width
            height: content.height - y
        }

        KorvelInbox {
            objectName: "inboxPage"
            visible: root.ready && root.view.tab === 3
            inbox: visible ? root.view.inbox : null
            view: root.view
            scope: root.ready ? root.view.scope : ""
            bottomClearance: root.bottomClearance
            y: header.y + header.height + 8
            width: content.width
            height: content.height - y
        }

        KorvelProfilePage {
            id: profilePage
            objectName: "profilePage"
            readonly property bool shown: root.ready && root.view.tab === 4 && root.view.section === ""
            // The page stays bound once shown: while another page covers it (its sections, the
            // Photo library it opens, another tab) it tells nothing, and coming back makes none of
            // its items again.
            property bool opened: false
            onShownChanged: if (shown) opened = true
            visible: shown && !openingPreview.visible
            view: root.ready && (shown || opened) ? root.view : null
            layoutControl: root.layoutControl
            overlaySettings: root.overlaySettings
            editorTile: root.editorTile
            reduceMotion: root.reduceMotion
            bottomClearance: root.bottomClearance
            y: header.y + header.height + 8
            width: content.width
            height: content.height - y
        }

        // Pages of other sections arrive with their screens; until then the section's name.
        Text {
            textFormat: Text.PlainText
            visible: root.ready && !root.view.isHomePage && root.view.section !== "Processing" && root.view.section !== "Batch"
                     && libraryPages.page === "" && root.view.tab !== 3 && !profilePage.shown
            anchors.centerIn: parent
            text: root.ready ? root.view.title : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 16
        }

        DragHandler {
            target: null
            xAxis.enabled: true
            yAxis.enabled: false
            property real lastX: 0
            onActiveChanged: {
                if (!root.ready) return
                if (active) {
                    lastX = 0
                    root.view.swipeStart()
                } else {
                    root.view.swipeEnd()
                }
            }
            onTranslationChanged: {
                if (!root.ready || !active) return
                root.view.swipeUpdate(translation.x - lastX)
                lastX = translation.x
            }
        }
    }

    Rectangle {
        id: bottomBar
        visible: !root.wide && !root.hosted
        y: root.height - root.barHeight
        width: root.width
        height: root.barHeight
        color: KorvelTheme.surfaceContainerLowest
        border.color: KorvelTheme.outlineVariant
        Row {
            anchors.centerIn: parent
            spacing: Math.max(8, (root.width - 5 * 64) / 6)
            Repeater {
                model: [[0, "Home"], [1, "Slideshows"], [2, "+"], [3, "Inbox"], [4, "Profile"]]
                delegate: Rectangle {
                    id: barItem
                    required property var modelData
                    width: 64
                    height: 40
                    radius: 20
                    color: modelData[0] === 2 ? KorvelTheme.primary
                        : root.ready && root.view.tab === modelData[0] ? "#E7E0F8" : "transparent"
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: barItem.modelData[1]
                        color: barItem.modelData[0] === 2 ? KorvelTheme.onPrimary : KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: barItem.modelData[0] === 2 ? 22 : 11
                        font.weight: Font.DemiBold
                    }
                    // The Inbox's unread rows.
                    Rectangle {
                        readonly property int count: root.ready && root.view.inbox !== null ? root.view.inbox.unread : 0
                        visible: barItem.modelData[0] === 3 && count > 0
                        objectName: "inbox-badge"
                        anchors.right: parent.right
                        anchors.rightMargin: 0
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(18, barBadgeCount.implicitWidth + 8)
                        height: 18
                        radius: 9
                        color: "#6A45E8"
                        Text {
                            id: barBadgeCount
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: parent.count > 99 ? "99+" : parent.count
                            color: "white"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 10
                            font.weight: Font.Bold
                        }
                    }
                    activeFocusOnTab: (root.ready && !root.view.locked) || activeFocus
                    Keys.onReturnPressed: root.view.selectTab(barItem.modelData[0])
                    Keys.onEnterPressed: root.view.selectTab(barItem.modelData[0])
                    Keys.onSpacePressed: root.view.selectTab(barItem.modelData[0])
                    TapHandler {
                        enabled: root.ready && !root.view.locked
                        onTapped: root.view.selectTab(barItem.modelData[0])
                    }
                }
            }
        }
    }

    // The inspiration's sheet.
    Rectangle {
        id: scrim
        objectName: "inspirationSheet"
        visible: root.ready && root.view.inspirationSheet.title !== undefined
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.32)
        z: 5
        TapHandler { onTapped: root.view.closeInspiration() }
        Rectangle {
            readonly property var sheet: root.ready ? root.view.inspirationSheet : ({})
            id: sheetBody
            width: Math.min(parent.width, 560)
            x: (parent.width - width) / 2
            height: sheetColumn.implicitHeight + 40
            y: parent.height - height
            radius: 24
            color: KorvelTheme.surfaceContainerLowest
            TapHandler {}
            Column {
                id: sheetColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 14
                KorvelSheetHeader {
                    width: parent.width
                    title: sheetBody.sheet.title !== undefined ? sheetBody.sheet.title : ""
                    subtitle: sheetBody.sheet.scene !== undefined ? sheetBody.sheet.scene : ""
                    closable: true
                    onCloseRequested: root.view.closeInspiration()
                }
                Rectangle {
                    width: parent.width
                    height: descriptionText.implicitHeight + 32
                    radius: 16
                    color: sheetBody.sheet.tint !== undefined ? sheetBody.sheet.tint : "#EEE"
                    Text {
                        id: descriptionText
                        textFormat: Text.PlainText
                        x: 16
                        y: 16
                        width: parent.width - 32
                        text: sheetBody.sheet.description !== undefined ? sheetBody.sheet.description : ""
                        wrapMode: Text.Wrap
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 15
                    }
                }
                KorvelCard {
                    width: parent.width
                    height: arcColumn.implicitHeight + 32
                    Column {
                        id: arcColumn
                        width: parent.width
                        spacing: 6
                        Text {
                            text: "Suggested 3-beat arc"
                            color: KorvelTheme.onSurface
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.Bold
                        }
                        Repeater {
                            model: sheetBody.sheet.arc !== undefined ? sheetBody.sheet.arc : []
                            delegate: Text {
                                textFormat: Text.PlainText
                                required property var modelData
                                text: modelData
                                color: KorvelTheme.onSurfaceVariant
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 14
                            }
                        }
                    }
                }
                KorvelDashboardButton {
                    width: parent.width
                    filled: true
                    text: "Use this scene"
                    onClicked: root.view.useInspiration()
                }
            }
        }
    }
}
