pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The Batch section's workspace in its photo-first layout: its own header (back, "Batch Korvel",
// room for the host's connection badge, the "Batch options" menu), the Queue and Review tabs, the
// error line, the summary, the Queue list or the review, and the create control. `workspace` is a
// BatchWorkspace; `badgeWidth` is the width of the badge the host lays over the header's slot.
Item {
    id: root
    objectName: "batch-workspace"
    property var workspace: null
    property string scope: ""
    property real badgeWidth: 0
    property bool reduceMotion: false
    readonly property bool ready: workspace !== null
    readonly property real columnWidth: Math.min(width - 32, 1160)
    readonly property real columnX: (width - columnWidth) / 2
    // Where the host lays its badge, in this item's coordinates.
    readonly property real badgeX: header.x + header.width - 36 - 8 - badgeSlot.width
    readonly property real badgeY: header.y + (header.height - 32) / 2
    clip: true

    // The workspace itself is tested: `ready` may not have followed a change to it yet.
    onColumnWidthChanged: if (workspace !== null) workspace.width = columnWidth
    onWorkspaceChanged: if (workspace !== null) workspace.width = columnWidth

    // 1. Header row.
    Item {
        id: header
        x: root.columnX
        y: 16
        width: root.columnWidth
        height: 44
        Item {
            id: backSlot
            visible: root.ready && root.workspace.backShown
            width: visible ? 40 : 0
            height: parent.height
            Rectangle {
                objectName: "batch-back"
                anchors.centerIn: parent
                width: 36
                height: 36
                radius: 18
                color: KorvelTheme.surfaceContainerHigh
                opacity: enabled ? 1 : 0.45
                enabled: root.ready && root.workspace.backEnabled
                Accessible.role: Accessible.Button
                Accessible.name: "Back"
                KorvelNavIcon {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    name: "back"
                    ink: KorvelTheme.onSurface
                }
                TapHandler { onTapped: root.workspace.backRequested() }
            }
        }
        Text {
            objectName: "korvel-dashboard-title"
            textFormat: Text.PlainText
            x: backSlot.width + (backSlot.width > 0 ? 6 : 0)
            anchors.verticalCenter: parent.verticalCenter
            width: badgeSlot.x - x - 8
            text: root.ready ? root.workspace.title : ""
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 16
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 26
            font.weight: Font.ExtraBold
        }
        Item {
            id: badgeSlot
            x: menuSlot.x - width - 8
            width: root.ready && root.workspace.badgeShown ? Math.min(root.badgeWidth, header.width * 0.32) : 0
            height: parent.height
        }
        Item {
            id: menuSlot
            x: parent.width - 36
            width: 36
            height: parent.height
            Rectangle {
                id: optionsButton
                objectName: "batch-options"
                anchors.centerIn: parent
                width: 34
                height: 34
                radius: 17
                color: KorvelTheme.surfaceContainerHigh
                Accessible.role: Accessible.Button
                Accessible.name: "Batch options"
                ToolTip.text: "Batch options"
                ToolTip.visible: optionsHover.hovered
                HoverHandler { id: optionsHover }
                Text {
                    anchors.centerIn: parent
                    textFormat: Text.PlainText
                    text: "\u22ef"
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                TapHandler { onTapped: optionsMenu.open() }
                Menu {
                    id: optionsMenu
                    objectName: "batch-options-menu"
                    y: optionsButton.height + 4
                    x: optionsButton.width - width
                    // Its items are made as it first opens, not with the page.
                    property bool wanted: false
                    onAboutToShow: wanted = true
                    Repeater {
                        model: root.ready && optionsMenu.wanted ? root.workspace.menu : []
                        delegate: MenuItem {
                            required property var modelData
                            objectName: modelData.key
                            text: modelData.label
                            enabled: modelData.enabled
                            onTriggered: root.workspace.chooseMenu(modelData.value)
                        }
                    }
                }
            }
        }
    }

    // 2. The tabs.
    KorvelTabSwitcher {
        id: tabs
        objectName: "batch-tabs"
        x: root.columnX - 16
        y: header.y + header.height + 8
        width: root.columnWidth + 32
        labels: ["Queue", "Review"]
        selectedIndex: root.ready ? root.workspace.tab : 0
        reduceMotion: root.reduceMotion
        onSelected: (index) => root.workspace.selectTab(index)
    }

    // 3. The error line; 4. the summary of the Queue tab.
    Column {
        id: lines
        x: root.columnX
        y: tabs.y + tabs.height + 6
        width: root.columnWidth
        spacing: 4
        Text {
            objectName: "batch-error"
            visible: text !== ""
            width: parent.width
            textFormat: Text.PlainText
            text: root.ready ? root.workspace.error : ""
            wrapMode: Text.Wrap
            color: KorvelTheme.schemeError
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        KorvelDashboardButton {
            objectName: "batch-start-new-queue"
            visible: root.ready && root.workspace.newQueueOffered
            outlined: true
            height: 32
            text: "Start a new queue"
            onClicked: root.workspace.startNewQueue()
        }
        Text {
            objectName: "batch-notice"
            visible: text !== ""
            width: parent.width
            textFormat: Text.PlainText
            text: root.ready ? root.workspace.notice : ""
            wrapMode: Text.Wrap
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
        }
        Text {
            objectName: "batch-summary"
            visible: root.ready && root.workspace.tab === 0
            width: parent.width
            textFormat: Text.PlainText
            text: root.ready ? root.workspace.summary : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
        }
    }

    // 5. The body: the Queue list or the review.
    Item {
        id: body
        y: lines.y + lines.height + 8
        width: root.width
        height: root.height - y

        ListView {
            id: queueList
            objectName: "batch-queue-list"
            visible: root.ready && root.workspace.tab === 0
            x: root.columnX
            width: root.columnWidth
            height: parent.height
            clip: true
            spacing: 12
            boundsBehavior: Flickable.StopAtBounds
            // The rows are kept across builds: only what changed is made again, and only what is
            // near the screen is made at all. Hidden at a rest the list lets them go, and shown
            // again makes them at the position it kept.
            model: root.ready && armed && !KorvelRestRelease.released ? root.workspace.rowModel : null
            // The rows come a turn after the workspace: the turn that shows the section builds the
            // workspace's lists and cards (3 ms for a queue of 400), and made its first rows too.
            property bool armed: false
            Timer {
                interval: 0
                running: root.ready && !queueList.armed
                onTriggered: queueList.armed = true
            }
            bottomMargin: dock.height + dock.bottomGap + 16
            property bool restoring: false
            readonly property string scrollKey: root.ready ? root.workspace.scrollKey : ""
            // The position is kept under the list's key, so a list shown again stays where it was.
            onContentYChanged: if (!restoring && root.ready && count > 0) KorvelScrollPositions.write(scrollKey, contentY)
            function restore() {
                restoring = true
                const y = root.ready ? KorvelScrollPositions.read(scrollKey, 0) : 0
                Qt.callLater(() => {
                    if (queueList === null) return
                    queueList.contentY = Math.min(y, Math.max(0, queueList.contentHeight - queueList.height))
                    queueList.restoring = false
                })
            }
            onModelChanged: restore()
            onScrollKeyChanged: restore()
            // Pull to refresh: a drag past the top runs the workspace's refresh once released.
            onDragEnded: if (contentY < -70 && root.ready) root.workspace.refresh()
            // A row that scrolls out is handed the next one: its cards take the new values instead
            // of being made again.
            reuseItems: true
            // The cards are made a few a turn, so that a page of many opens at once.
            readonly property KorvelBuildQueue builds: KorvelBuildQueue {
                objectName: "batch-builds"
                sliceMs: 3
            }
            // About a setup card's height at the usual width, until the first card is made.
            property real cardHeight: 150
            delegate: Item {
                id: rowItem
                required property string rowKey
                // The row's cells.
                required property var row
                readonly property var cells: row
                readonly property int columns: root.ready ? root.workspace.columns : 1
                readonly property real cellWidth: columns === 2 ? (queueList.width - 12) / 2 : queueList.width
                objectName: "batch-row-" + rowKey
                width: queueList.width
                height: childrenRect.height
                // One slot per column; a second slot of the last row stays empty. Each slot makes
                // only the card of its item's kind, and keeps it while the kind stays.
                Repeater {
                    model: rowItem.columns
                    delegate: Item {
                        id: cell
                        required property int index
                        readonly property var entry: index < rowItem.cells.length ? rowItem.cells[index] : null
                        readonly property string kind: entry !== null ? entry.kind : ""
                        readonly property var card: entry !== null ? (entry.card ?? null) : null
                        x: index * (rowItem.cellWidth + 12)
                        width: rowItem.cellWidth
                        // Until its turn in the list's build queue the card is its outline, as tall
                        // as the last card made.
                        height: kind === "" ? 0 : part.active ? part.height : queueList.cardHeight
                        Rectangle {
                            visible: !part.active && cell.kind !== ""
                            width: cell.width
                            height: cell.height
                            radius: 20
                            color: "white"
                            border.color: "#E8E2DA"
                        }
                        // A repeater of one for the kind shown, none for the others: the card is
                        // made when its kind comes and kept while it stays. (Repeaters, as a Loader
                        // cannot make a bound component here.)
                        Item {
                            id: part
                            property bool active: false
                            width: cell.width
                            height: childrenRect.height
                            Component.onCompleted: queueList.builds.enqueue(part)
                            Repeater {
                                model: part.active && cell.kind === "empty" ? 1 : 0
                                delegate: EmptyPanel { width: cell.width }
                            }
                            Repeater {
                                model: part.active && cell.kind === "setup" ? 1 : 0
                                onItemAdded: (index, item) => queueList.cardHeight = item.height
                                delegate: SetupCard {
                                    width: cell.width
                                    card: cell.card
                                    workspace: root.workspace
                                }
                            }
                            Repeater {
                                model: part.active && cell.kind === "project" ? 1 : 0
                                delegate: ProjectCard {
                                    width: cell.width
                                    card: cell.card
                                    workspace: root.workspace
                                    scope: root.scope
                                }
                            }
                        }
                    }
                }
            }
        }

        BatchReviewView {
            id: review
            objectName: "batchReviewPage"
            visible: root.ready && root.workspace.tab === 1
            review: visible ? root.workspace.review : null
            scope: root.scope
            bottomInset: root.ready ? root.workspace.reviewBottomInset + (root.workspace.createDocked ? dock.height + 8 : 0) : 8
            width: parent.width
            height: parent.height
        }
    }

    // 6. The create control: a dock clear of the floating bar, or the review's round button.
    Item {
        id: dock
        objectName: "batch-create-dock"
        readonly property real bottomGap: root.ready ? root.workspace.dockMargin : 8
        visible: root.ready && root.workspace.createDocked
        x: root.columnX + root.columnWidth - width
        y: root.height - bottomGap - height
        width: createButton.width
        height: createButton.height
        Rectangle {
            id: createButton
            objectName: "batch-create"
            property string text: "Batch create"
            enabled: root.ready && root.workspace.createEnabled
            width: createRow.implicitWidth + 40
            height: 52
            radius: 18
            color: KorvelTheme.primary
            opacity: enabled ? 1 : 0.5
            Accessible.role: Accessible.Button
            Accessible.name: text
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 3
                anchors.bottomMargin: -3
                z: -1
                radius: parent.radius
                color: Qt.rgba(0, 0, 0, 0.12)
            }
            Row {
                id: createRow
                anchors.centerIn: parent
                spacing: 10
                KorvelNavIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    name: "plus"
                    ink: KorvelTheme.onPrimary
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: createButton.text
                    color: KorvelTheme.onPrimary
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
            }
            TapHandler {
                enabled: createButton.enabled
                onTapped: root.workspace.composeBatch()
            }
        }
    }
    Rectangle {
        objectName: "batch-create"
        visible: root.ready && !root.workspace.createDocked
        enabled: root.ready && root.workspace.createEnabled
        x: root.columnX + root.columnWidth - width
        y: root.height - (root.ready ? root.workspace.dockMargin : 8) - height - 64
        width: 48
        height: 48
        radius: 24
        color: KorvelTheme.primary
        opacity: enabled ? 1 : 0.5
        Accessible.role: Accessible.Button
        Accessible.name: "Batch create"
        ToolTip.text: "Batch create"
        ToolTip.visible: trailingHover.hovered
        HoverHandler { id: trailingHover }
        KorvelNavIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            name: "plus"
            ink: KorvelTheme.onPrimary
        }
        TapHandler {
            enabled: parent.enabled
            onTapped: root.workspace.composeBatch()
        }
    }

    // ---- the list's items


    component EmptyPanel: KorvelCard {
        objectName: "batch-empty"
        height: emptyColumn.implicitHeight + 40
        spacing: 20
        Column {
            id: emptyColumn
            width: parent.width
            spacing: 10
            KorvelNavIcon {
                width: 36
                height: 36
                name: "queue"
                ink: KorvelTheme.primary
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: "Build a batch in one go"
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.ExtraBold
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: "Paste product links and choose a slideshow count for each."
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
            }
            Repeater {
                model: [["plus", "1  Add products", "Pick each option once. Use shared photo settings."],
                        ["image", "2  Review every slideshow", "Swipe across photos and down to the next set."],
                        ["check_circle", "3  Approve, then add text", "You stay in control of photos and AI requests."]]
                delegate: Row {
                    id: step
                    required property var modelData
                    spacing: 12
                    topPadding: 6
                    Rectangle {
                        width: 36
                        height: 36
                        radius: 12
                        color: "#EFE9FC"
                        KorvelNavIcon {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            name: step.modelData[0]
                            ink: KorvelTheme.primary
                        }
                    }
                    Column {
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            text: step.modelData[1]
                            color: KorvelTheme.onSurface
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.Bold
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: step.modelData[2]
                            color: KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                }
            }
        }
    }

    component SetupCard: KorvelCard {
        id: setup
        // A BatchSetupCard.
        property var card: null
        property var workspace: null
        objectName: "batch-setup-" + (card !== null ? card.entryId : "")
        height: setupColumn.implicitHeight + 32
        Column {
            id: setupColumn
            width: parent.width
            spacing: 6
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: setup.card !== null ? setup.card.name : ""
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: setup.card !== null ? setup.card.phaseText : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
            Text {
                visible: text !== ""
                textFormat: Text.PlainText
                width: parent.width
                text: setup.card !== null ? setup.card.reconnect : ""
                wrapMode: Text.Wrap
                color: "#B54708"
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
            Text {
                visible: text !== ""
                textFormat: Text.PlainText
                width: parent.width
                text: setup.card !== null ? setup.card.error : ""
                wrapMode: Text.Wrap
                color: KorvelTheme.schemeError
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
            // Made only while the setup is being sent.
            Repeater {
                model: setup.card !== null && setup.card.progress ? 1 : 0
                delegate: ProgressBar {
                    width: setupColumn.width
                    indeterminate: true
                }
            }
            Flow {
                width: parent.width
                spacing: 4
                // At most three buttons, each slot handed the button of its place.
                Repeater {
                    model: 3
                    delegate: KorvelDashboardButton {
                        required property int index
                        readonly property var button: setup.card !== null && index < setup.card.buttons.length ? setup.card.buttons[index] : null
                        visible: button !== null
                        objectName: button !== null ? "batch-setup-" + setup.card.entryId + "-" + button.value : ""
                        outlined: false
                        text: button !== null ? button.label : ""
                        enabled: button !== null && button.enabled
                        onClicked: if (button !== null) setup.workspace.pressSetup(setup.card.entryId, button.value)
                    }
                }
            }
        }
    }

    component ProjectCard: KorvelCard {
        id: project
        // A BatchProjectCard.
        property var card: null
        property var workspace: null
        property string scope: ""
        objectName: card !== null ? "batch-card-" + card.projectId : ""
        height: projectColumn.implicitHeight + 32
        Column {
            id: projectColumn
            width: parent.width
            spacing: 10
            Item {
                width: parent.width
                height: Math.max(titleText.implicitHeight, 34)
                Text {
                    id: titleText
                    textFormat: Text.PlainText
                    width: parent.width - 44
                    anchors.verticalCenter: parent.verticalCenter
                    text: project.card !== null ? project.card.title : ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.Bold
                }
                Rectangle {
                    id: cardMenuButton
                    objectName: project.card !== null ? "batch-card-menu-" + project.card.projectId : ""
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 34
                    height: 34
                    radius: 17
                    color: KorvelTheme.surfaceContainerHigh
                    Accessible.role: Accessible.Button
                    Accessible.name: "Slideshow options"
                    ToolTip.text: "Slideshow options"
                    ToolTip.visible: cardHover.hovered
                    HoverHandler { id: cardHover }
                    Text {
                        anchors.centerIn: parent
                        textFormat: Text.PlainText
                        text: "\u22ef"
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 20
                        font.weight: Font.Bold
                    }
                    TapHandler { onTapped: cardMenu.open() }
                    Menu {
                        id: cardMenu
                        objectName: project.card !== null ? "batch-card-options-" + project.card.projectId : ""
                        y: cardMenuButton.height + 4
                        x: cardMenuButton.width - width
                        property bool wanted: false
                        onAboutToShow: wanted = true
                        Repeater {
                            model: project.card !== null && cardMenu.wanted ? project.card.menu : []
                            delegate: MenuItem {
                                required property var modelData
                                objectName: modelData.key
                                text: modelData.label
                                enabled: modelData.enabled
                                onTriggered: project.workspace.chooseCardMenu(project.card.projectId, modelData.value)
                            }
                        }
                    }
                }
            }
            BatchCardPrints {
                visible: project.card !== null && project.card.slides !== "[]"
                width: parent.width
                scope: project.scope
                projectId: project.card !== null ? project.card.projectId : ""
                slides: project.card !== null && project.card.slides !== "[]" ? project.card.slides : "[{}]"
                onOpenSlide: (slide) => project.workspace.inspectPrint(project.card.projectId, slide)
            }
            Item {
                width: parent.width
                height: Math.max(statusColumn.implicitHeight, actionsView.implicitHeight)
                Column {
                    id: statusColumn
                    width: parent.width - actionsView.width - 12
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: project.card !== null ? project.card.status : ""
                        elide: Text.ElideRight
                        color: project.card !== null && project.card.attention && !project.card.compact ? "#B54708" : KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: project.card !== null ? project.card.photosLine : ""
                        color: KorvelTheme.onSurfaceVariant
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 13
                    }
                    KorvelDashboardButton {
                        visible: project.card !== null && project.card.versionsLabel !== ""
                        objectName: project.card !== null ? "batch-versions-" + project.card.projectId : ""
                        outlined: false
                        height: 32
                        text: project.card !== null ? project.card.versionsLabel : ""
                        enabled: project.card !== null && project.card.versionsEnabled
                        onClicked: project.workspace.openVersions(project.card.projectId)
                    }
                }
                BatchQueueActions {
                    id: actionsView
                    objectName: project.card !== null ? "queue-actions-" + project.card.projectId : ""
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width * 0.55)
                    actions: project.card !== null ? project.card.actions : null
                }
            }
        }
    }
}
