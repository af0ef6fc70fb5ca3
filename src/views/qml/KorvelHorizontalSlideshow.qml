import QtQuick
import QtQuick.Controls
import Korvel

// The photos of one slideshow side by side: the selected one centred at full size, its
// neighbours smaller, the optional overlay layer over the pages, and the button row below.
// Page and overlay components may declare `slide`, `slideIndex` and `selected`; they are set.
// Delegates reach the outer items by id, which this Qt's linter cannot bind (no bound component
// behaviour before 6.5): those lines carry a lint mark.
Item {
    id: root
    property var slides: []
    property Component pageBuilder: null
    property Component overlayBuilder: null
    property var selectedId: null
    property bool interactive: true
    property bool followCompletions: false
    property var sourceKey: null
    property real availableHeight: height
    // Page indexes the caller fetches ahead: built, and their photos loaded, before they show.
    property var lookAhead: []
    // Photos that may cost the network: off screen, only the look-ahead builds pages, once the
    // caller's network check allowed it.
    property bool networkChecked: false
    property bool aheadAllowed: false
    readonly property alias model: slideshow
    signal selected(string id)

    implicitHeight: slideshow.empty ? 0 : slideshow.areaHeight + 8 + slideshow.labelRowHeight

    // The bindings live in this scope: a delegate that goes with a resize takes its own ids along
    // while its loaded item may still be asked once more.
    // The slide a page shows, by its id: it follows the slide as it changes (a new draft, a new
    // photo); a page whose slide was just removed keeps its id until it goes.
    function slideOf(index, id) {
        const at = root.slides[index]
        if (at !== undefined && at !== null && String(at.id) === id) return at
        for (let i = 0; i < root.slides.length; ++i)
            if (String(root.slides[i].id) === id) return root.slides[i]
        return { id: id }
    }
    function bindPage(item, index, id) {
        if (item === null) return
        if ("slide" in item) item.slide = Qt.binding(function() { return root.slideOf(index, id) })
        if ("slideIndex" in item) item.slideIndex = index
        if ("selected" in item) item.selected = Qt.binding(function() { return slideshow.selectedIndex === index })
    }

    KorvelSlideshowModel {
        id: slideshow
        slides: root.slides
        selectedId: root.selectedId
        interactive: root.interactive
        followCompletions: root.followCompletions
        sourceKey: root.sourceKey
        availableWidth: root.width
        availableHeight: root.availableHeight
        labelHeight: labelMeasure.contentHeight
        strip: pages
        lookAhead: root.lookAhead
        networkChecked: root.networkChecked
        aheadAllowed: root.aheadAllowed
        onSelectedSlide: (id) => root.selected(id)
        onFocusRequested: focusRegion.forceActiveFocus()
    }

    Text {
        id: labelMeasure
        textFormat: Text.PlainText
        visible: false
        width: Math.max(root.width - 96, 1)
        wrapMode: Text.Wrap
        font.family: KorvelTheme.fontFamily
        font.pixelSize: KorvelTheme.bodySize
        text: slideshow.label
    }

    FocusScope {
        id: focusRegion
        objectName: "slideshow review"
        width: root.width
        height: root.implicitHeight
        visible: !slideshow.empty
        focus: root.interactive
        Keys.onPressed: (event) => { event.accepted = slideshow.keyPressed(event.key, event.modifiers, event.isAutoRepeat) }

        Column {
            width: parent.width

            Item {
                width: parent.width
                height: slideshow.areaHeight

                Item {
                    id: box
                    anchors.centerIn: parent
                    width: slideshow.viewerWidth
                    height: slideshow.photoHeight

                    // Pointers anywhere on the strip and its overlay layer.
                    PointHandler {
                        id: stripPointer
                        property int pointId: -1
                        onActiveChanged: {
                            if (active) { pointId = point.id; slideshow.pointerDown(pointId) }
                            else slideshow.pointerUp(pointId)
                        }
                    }

                    Flickable {
                        id: pages
                        objectName: "horizontal-slideshow-pages"
                        anchors.fill: parent
                        contentWidth: slideshow.contentWidth
                        contentHeight: height
                        flickableDirection: Flickable.HorizontalFlick
                        boundsBehavior: Flickable.StopAtBounds
                        interactive: root.interactive
                        KorvelScrollActivity.notifies: true
                        onMovementStarted: slideshow.stripMovementStarted()
                        onMovementEnded: slideshow.stripMovementEnded()
                        onDragEnded: slideshow.stripReleased(horizontalVelocity)
                        onFlickStarted: slideshow.stripFlickStarted(horizontalVelocity)

                        Repeater {
                            model: slideshow.ids
                            delegate: Item {
                                id: page
                                required property int index
                                required property string modelData
                                readonly property bool isSelected: page.index === slideshow.selectedIndex  // qmllint disable unqualified
                                // Only pages on screen and those built ahead hold their photo.
                                readonly property int load: slideshow.pageLoads[page.index] ?? 0  // qmllint disable unqualified
                                objectName: page.modelData
                                x: (slideshow.viewerWidth - slideshow.pageWidth) / 2 + page.index * slideshow.pageWidth + slideshow.rowShift(slideshow.position)  // qmllint disable unqualified
                                width: slideshow.pageWidth  // qmllint disable unqualified
                                height: slideshow.photoHeight  // qmllint disable unqualified
                                Accessible.ignored: !page.isSelected

                                // A click on a neighbour moves to it; only the selected page takes input.
                                TapHandler {
                                    enabled: !page.isSelected && !slideshow.scrolling && root.interactive  // qmllint disable unqualified
                                    onTapped: slideshow.move(page.index - slideshow.selectedIndex)  // qmllint disable unqualified
                                }

                                Item {
                                    objectName: "slideshow-scale-" + page.modelData
                                    enabled: page.isSelected && !slideshow.scrolling  // qmllint disable unqualified
                                    anchors.fill: parent
                                    anchors.leftMargin: 8
                                    anchors.rightMargin: 8
                                    scale: slideshow.scaleAt(page.index, slideshow.position)  // qmllint disable unqualified
                                    // A page built ahead is off screen: its photo loads without
                                    // waiting to be seen, so a move shows it whole.
                                    KorvelCenterPreview.active: page.load === 2
                                    Loader {
                                        anchors.fill: parent
                                        active: page.load > 0
                                        sourceComponent: root.pageBuilder  // qmllint disable unqualified
                                        onLoaded: root.bindPage(item, page.index, page.modelData)  // qmllint disable unqualified
                                    }
                                }
                            }
                        }
                    }

                    Item {
                        id: overlayLayer
                        anchors.fill: parent
                        visible: root.overlayBuilder !== null

                        Repeater {
                            model: root.overlayBuilder !== null ? slideshow.overlayPages : []
                            delegate: Item {
                                id: overlay
                                required property int modelData
                                readonly property string slideId: slideshow.ids[modelData] ?? ""  // qmllint disable unqualified
                                objectName: "slideshow-overlay-" + slideId
                                // A page that builds nothing shows no badge over its empty place.
                                visible: (slideshow.pageLoads[modelData] ?? 0) > 0  // qmllint disable unqualified
                                x: slideshow.overlayLeft(modelData, slideshow.position)  // qmllint disable unqualified
                                width: slideshow.pageWidth  // qmllint disable unqualified
                                height: slideshow.photoHeight  // qmllint disable unqualified
                                Item {
                                    anchors.fill: parent
                                    anchors.leftMargin: 8
                                    anchors.rightMargin: 8
                                    scale: slideshow.scaleAt(overlay.modelData, slideshow.position)  // qmllint disable unqualified
                                    Loader {
                                        anchors.fill: parent
                                        sourceComponent: root.overlayBuilder  // qmllint disable unqualified
                                        onLoaded: root.bindPage(item, overlay.modelData, overlay.slideId)  // qmllint disable unqualified
                                    }
                                }
                            }
                        }

                        // Horizontal drags on the overlays move the strip.
                        DragHandler {
                            target: null
                            enabled: root.interactive
                            xAxis.enabled: true
                            yAxis.enabled: false
                            onActiveChanged: {
                                if (active) slideshow.overlayDragStarted()
                                else slideshow.overlayDragEnded(centroid.velocity.x)
                            }
                            onCanceled: slideshow.overlayDragCancelled()
                            onTranslationChanged: slideshow.overlayDragMoved(translation.x)
                        }
                        // A finger on an overlay holds the strip.
                        PointHandler {
                            property int pointId: -1
                            onActiveChanged: {
                                if (active) { pointId = point.id; slideshow.overlayPointerDown(pointId) }
                                else slideshow.overlayPointerUp(pointId)
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: 8 }

            Item {
                width: parent.width
                height: slideshow.labelRowHeight

                Button {
                    objectName: "slideshow-previous"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2039"
                    font.pixelSize: 22
                    enabled: slideshow.canPrevious
                    Accessible.name: "Previous photo"
                    ToolTip.text: "Previous photo"
                    ToolTip.visible: hovered
                    onClicked: slideshow.move(-1)
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "slideshow-page-label"
                    anchors.centerIn: parent
                    width: Math.max(parent.width - 96, 1)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: KorvelTheme.bodySize
                    text: slideshow.label
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Button {
                    objectName: "slideshow-next"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u203a"
                    font.pixelSize: 22
                    enabled: slideshow.canNext
                    Accessible.name: "Next photo"
                    ToolTip.text: "Next photo"
                    ToolTip.visible: hovered
                    onClicked: slideshow.move(1)
                }
            }
        }
    }
}
