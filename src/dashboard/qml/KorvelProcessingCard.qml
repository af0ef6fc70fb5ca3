pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// A card of the Processing page: title and time with the device pill, the photo strip, the step
// and progress, the compact details footer (where it runs, its media, its update time), the
// progress bar, a task's detail, the versions button and the two actions. `card` is the
// ProcessingPageCard of one of the view's processingCards rows (none while it has none).
KorvelProcessingBorder {
    id: root
    property var view: null
    property var card: null
    property string scope: ""
    property bool reducedMotion: false
    // Given by the page, which reads it once for every card at each change of the view.
    property bool locked: false
    // The page's build queue; without one the card is made whole at once.
    property KorvelBuildQueue builds: null
    function build(part) {
        if (builds !== null) builds.enqueue(part)
        else part.active = true
    }
    readonly property string cardId: card?.id ?? ""
    property var details: null
    // The details are given back to the view that lent them, also when the page let go of its
    // view before this card went.
    property var lender: null
    property string lentId: ""
    // The details of `id` (none for ""), after giving back those it held.
    function lend(id) {
        if (lender !== null && lentId === id && view === lender) return
        if (lender !== null) lender.releaseProcessingDetails(lentId)
        lender = null
        lentId = ""
        details = null
        if (view === null || id === "") return
        lender = view
        lentId = id
        details = view.processingDetails(id)
    }
    property bool completed: false
    Component.onCompleted: {
        completed = true
        lend(cardId)
    }
    Component.onDestruction: lend("")
    onCardIdChanged: if (completed && !pooled) lend(cardId)

    // The page keeps the cards that scroll out and hands them the rows that scroll in. Kept aside
    // (`pooled`), a card is hidden (no search, press, hover or reader finds its last row), holds no
    // details and its sweep stops; handed a row it shows that row alone: its details, its strip
    // where that row's was left and the sweep from its start.
    property bool pooled: false
    function pool() {
        pooled = true
        lend("")
        if (photoStrip !== null) photoStrip.cancelFlick()
    }
    function reuse() {
        pooled = false
        lend(cardId)
        root.restart()
        if (photoStrip !== null) photoStrip.restore()
    }
    visible: !pooled
    // The made strip (a ListView with restore()), once its turn came.
    property var photoStrip: null

    objectName: card?.borderKey ?? ""
    animate: card?.working === true && !reducedMotion
    ticking: visible
    // The made body, and the height a card's outline has until it comes.
    property Item made: null
    property real placeholderHeight: 276
    implicitHeight: made !== null ? made.implicitHeight + 6 : placeholderHeight
    outlined: made !== null
    Accessible.name: card?.accessibleLabel ?? ""

    Rectangle {
        anchors.fill: parent
        anchors.margins: 3
        radius: 18
        color: "white"
        border.color: "#E8E2DA"
    }
    // Until its turn in the page's build queue the card is its outline, at the height the last
    // card made had: the page opens with every card in its place, and each fills in a turn.
    Item {
        id: bodyPart
        property bool active: false
        anchors.fill: parent
        Component.onCompleted: root.build(bodyPart)
        Repeater {
            model: bodyPart.active ? 1 : 0
            onItemAdded: (index, item) => root.made = item
            delegate: Column {
                id: body
                objectName: root.card?.key ?? ""
                x: 19
                y: 19
                width: root.width - 38
                spacing: 10
                bottomPadding: 16

                Row {
                    width: parent.width
                    Column {
                        width: parent.width - pill.width - 8
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: root.card?.title ?? ""
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: KorvelTheme.onSurface
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 16
                            font.weight: Font.Bold
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: root.card?.time ?? ""
                            color: KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                    Item { width: 8; height: 1 }
                    Rectangle {
                        id: pill
                        width: pillRow.implicitWidth + 18
                        height: 24
                        radius: 12
                        color: root.card?.pillFill ?? "#F1F5F9"
                        border.color: root.card?.pillOutline ?? "#CBD5E1"
                        Row {
                            id: pillRow
                            anchors.centerIn: parent
                            spacing: 5
                            Rectangle {
                                visible: root.card?.pillWorking === true
                                anchors.verticalCenter: parent.verticalCenter
                                width: 6
                                height: 6
                                radius: 3
                                color: "#16A34A"
                            }
                            Text {
                                textFormat: Text.PlainText
                                text: root.card?.pillLabel ?? ""
                                color: root.card?.pillInk ?? "#475569"
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 11
                                font.weight: Font.Bold
                            }
                        }
                    }
                }

                // The photo strip and the actions are the card's heavy parts: the page's build queue makes
                // them a few cards at a time, in places of their final size, so that nothing moves when
                // they come. (A Repeater of one, as a Loader cannot make a bound component here.)
                Item {
                    id: stripPart
                    property bool active: false
                    width: parent.width
                    height: 68
                    Component.onCompleted: root.build(stripPart)
                    Repeater {
                        model: stripPart.active ? 1 : 0
                        onItemAdded: (index, item) => root.photoStrip = item
                        delegate: ListView {
                            id: strip
                            objectName: root.card?.imagesKey ?? ""
                            readonly property string storageKey: root.cardId !== "" ? "task-photos-" + root.cardId : ""
                            width: stripPart.width
                            height: 68
                            orientation: ListView.Horizontal
                            spacing: 6
                            // Clipped only when its photos go past its edges: a clip node a card makes
                            // the page's scroll clip every node of the strip, which fits most cards.
                            clip: contentWidth > width || moving
                            cacheBuffer: 120
                            reuseItems: true
                            // The photos by place: a card given again (a refresh, or another
                            // project) with as many photos keeps its photos' views and hands each
                            // the photo of its place, where a new list would build them all again.
                            readonly property var photos: root.card?.photos ?? []
                            model: photos.length
                            // The strip opens where it was left, kept under the project's key, and
                            // keeps where the user moves it. Built again (another count of photos),
                            // the list moves back to the start, and a card handed another project
                            // shows that one: the strip goes to the place kept for the project it
                            // shows, never keeping the start or another project's place in its name.
                            property string restoredKey: ""
                            function restore() {
                                if (root.view === null || root.pooled) return
                                const kept = root.view.scrollOffset(storageKey)
                                const ready = kept <= 0 || contentWidth - width >= kept
                                const at = ready ? Math.max(0, kept) : 0
                                if (contentX !== at) contentX = at
                                if (ready) restoredKey = storageKey
                            }
                            Component.onCompleted: restore()
                            onStorageKeyChanged: {
                                restoredKey = ""
                                restore()
                            }
                            onContentWidthChanged: if (!moving) restore()
                            onContentXChanged: {
                                if (moving) {
                                    restoredKey = storageKey
                                    if (root.view !== null) root.view.keepScrollOffset(storageKey, contentX)
                                } else if (restoredKey === storageKey) {
                                    restore()
                                }
                            }
                            // A photo kept aside is hidden until it is handed another.
                            delegate: KorvelProcessingThumb {
                                id: thumb
                                required property int index
                                ListView.onPooled: thumb.visible = false
                                ListView.onReused: thumb.visible = true
                                width: 48
                                height: 68
                                radius: 7
                                view: root.view
                                scope: root.scope
                                readonly property var photo: thumb.index < strip.photos.length ? strip.photos[thumb.index] : null
                                projectId: root.cardId
                                photoKey: thumb.photo?.key ?? ""
                                label: thumb.photo?.label ?? ""
                                slide: thumb.photo?.slide ?? ""
                                slideId: thumb.photo?.slideId ?? ""
                                hasAsset: thumb.photo?.hasAsset === true
                                photoEnabled: thumb.photo?.enabled === true
                                actionsEnabled: !root.locked
                                // Each photo's view comes in a turn of the page's build queue,
                                // and its picture decodes on the workers.
                                builds: root.builds
                                decodesInFrame: false
                            }
                        }
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.card?.statusLine ?? ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                // Where it runs with its saved media, and when it was updated: the compact details footer.
                KorvelProjectDetailsFooter {
                    width: parent.width
                    details: root.details
                }
                ProgressBar {
                    objectName: root.card?.progressKey ?? ""
                    width: parent.width
                    from: 0
                    to: 1
                    readonly property real progress: root.card?.progressValue ?? -1
                    indeterminate: progress < 0
                    value: indeterminate ? 0 : progress
                }
                Text {
                    textFormat: Text.PlainText
                    visible: text !== ""
                    width: parent.width
                    text: root.card?.detail ?? ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 12
                }
                KorvelDashboardButton {
                    visible: text !== ""
                    outlined: false
                    text: root.card?.versionsLabel ?? ""
                    enabled: !root.locked
                    onClicked: root.view.processingShowVersions(root.cardId)
                }

                // Side by side from 300 wide, else stacked with "Mark complete" first.
                Item {
                    id: actionsPart
                    property bool active: false
                    readonly property bool side: width >= 300
                    width: parent.width
                    height: actionsMade.count > 0 && actionsMade.itemAt(0) !== null ? actionsMade.itemAt(0).implicitHeight
                                                                                 : side ? 40 : 88
                    Component.onCompleted: root.build(actionsPart)
                    Repeater {
                        id: actionsMade
                        model: actionsPart.active ? 1 : 0
                        delegate: Grid {
                            id: actions
                            objectName: root.card?.actionsKey ?? ""
                            readonly property bool side: actionsPart.side
                            width: actionsPart.width
                            columns: side ? 2 : 1
                            columnSpacing: 10
                            rowSpacing: 8
                            readonly property real buttonWidth: side ? (width - 10) / 2 : width
                            ControlExplanation {
                                reason: root.card?.completeTooltip ?? ""
                                forced: true
                                accessibleName: "Mark complete"
                                KorvelDashboardButton {
                                    objectName: root.card?.completeKey ?? ""
                                    width: actions.buttonWidth
                                    text: "✓  Mark complete"
                                    enabled: root.card?.completeEnabled === true && !root.locked
                                    onClicked: root.view.processingComplete(root.cardId)
                                }
                            }
                            KorvelDashboardButton {
                                objectName: root.card?.openKey ?? ""
                                width: actions.buttonWidth
                                filled: true
                                text: "Open project  →"
                                enabled: !root.locked
                                onClicked: root.view.processingOpen(root.cardId, false)
                            }
                        }
                    }
                }
            }
        }
    }
}
