pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The home page's "Continue creating": its heading and a row of cards that settles on a card edge.
// Nothing shows when the view's processing summary has no cards.
Column {
    id: root
    property var view: null
    property string scope: ""
    property bool reducedMotion: false
    // Notifies only when the key moves, so the rail's list is made again only for a new kind.
    readonly property string railKey: view !== null ? view.processingRailKey : ""
    readonly property var layout: view !== null && width > 0 ? view.processingRailLayout(width, 1, width) : ({})
    readonly property var heading: view !== null ? view.headingLayout("Continue creating", "See all drafts", width) : ({})
    visible: view !== null && view.processingRailShown
    spacing: 12
    topPadding: 12
    bottomPadding: 12

    KorvelHomeSectionHeading {
        width: root.width
        title: "Continue creating"
        action: "See all drafts"
        titleSize: root.heading.titleSize !== undefined ? root.heading.titleSize : 19
        stacked: root.heading.stacked === true
        enabled: root.view !== null && !root.view.locked
        titleOpens: true
        titleObjectName: "processing-rail-heading"
        onTapped: root.view.processingSeeAllDrafts()
        onTitleTapped: root.view.openSection("Processing")
    }

    // A new rail kind builds a new list.
    Repeater {
        model: [root.railKey]
        delegate: ListView {
            id: rail
            required property string modelData
            objectName: modelData
            width: root.width
            height: root.layout.height !== undefined ? root.layout.height : 0
            orientation: ListView.Horizontal
            clip: true
            cacheBuffer: 160
            boundsBehavior: Flickable.StopAtBounds
            // Rows kept across rebuilds: a card that did not change keeps its delegate. Behind
            // another tab at a rest the rail lets its cards go (each script collection marked
            // them); covered on its own tab it keeps them for the fade back.
            model: root.view !== null && !(KorvelRestRelease.released && !root.view.isHomePage)
                   ? root.view.processingRailCards : null
            // Made again after a rest let them go, the cards come a few a turn, so that the tab
            // shown again holds no turn long; the first time they are made at once, as the home
            // opens.
            property bool madeAgain: false
            onModelChanged: if (model === null && root.view !== null) madeAgain = true
            readonly property KorvelBuildQueue builds: KorvelBuildQueue {
                objectName: "processing-rail-builds"
            }
            property real releaseVelocity: 0
            property real releasePosition: 0
            property real springTime: 0
            readonly property real itemExtent: root.layout.itemExtent !== undefined ? root.layout.itemExtent : 0
            delegate: Item {
                id: slot
                required property int index
                required property var cardData
                width: root.layout.extents !== undefined ? root.layout.extents[index] : 0
                height: rail.height
                // The card's blank until it is made.
                Rectangle {
                    x: 3
                    y: 3
                    width: body.width - 6
                    height: body.height - 6
                    radius: 18
                    border.color: KorvelTheme.outlineVariant
                    visible: !body.active
                }
                Item {
                    id: body
                    property bool active: false
                    width: root.layout.cardWidth !== undefined ? root.layout.cardWidth : 0
                    height: parent.height
                    Component.onCompleted: {
                        if (rail.madeAgain) rail.builds.enqueue(body)
                        else body.active = true
                    }
                    // A Repeater of one, as a Loader cannot make a bound component here.
                    Repeater {
                        model: body.active ? 1 : 0
                        delegate: KorvelProcessingHomeCard {
                            width: body.width
                            height: body.height
                            view: root.view
                            card: slot.cardData
                            scope: root.scope
                            reducedMotion: root.reducedMotion
                            windowWidth: root.Window.window !== null ? root.Window.window.width : root.width
                        }
                    }
                }
            }
            function settle(velocity) {
                const answer = root.view.processingSnap(contentX, originX, originX + Math.max(0, contentWidth - width),
                                                        velocity, itemExtent, root.reducedMotion)
                if (answer.kind !== "spring") return
                releaseVelocity = velocity
                releasePosition = contentX
                springTime = 0
                spring.start()
            }
            onFlickStarted: {
                // Positive towards larger offsets.
                const velocity = horizontalVelocity
                cancelFlick()
                settle(velocity)
            }
            onMovementEnded: if (!spring.running) settle(0)
            onDraggingChanged: if (dragging) spring.stop()
            Timer {
                id: spring
                interval: 16
                repeat: true
                onTriggered: {
                    rail.springTime += interval / 1000
                    const at = root.view.processingSpringAt(rail.releasePosition, rail.originX,
                        rail.originX + Math.max(0, rail.contentWidth - rail.width), rail.releaseVelocity,
                        rail.itemExtent, root.reducedMotion, rail.springTime)
                    rail.contentX = at.position
                    if (at.done) stop()
                }
            }
        }
    }
}
