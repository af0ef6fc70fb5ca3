pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The body of a processing card: the story cover, the further photos beside the status, the
// three-step tracker, the compact details footer and the buttons. `card` is one of the view's
// processingSummary cards; everything it shows comes from there.
Rectangle {
    id: root
    property var view: null
    property var card: ({})
    property string scope: ""
    property real windowWidth: width
    property real textScale: 1
    readonly property bool locked: view !== null && view.locked
    readonly property string cardId: card.id !== undefined ? card.id : ""
    readonly property bool hasVersions: card.versionsLabel !== undefined && card.versionsLabel !== ""
    readonly property var layout: view !== null ? view.sidecarLayout(hasVersions, windowWidth, textScale) : ({})
    readonly property string footerKind: layout.footer !== undefined ? layout.footer : "row"
    readonly property var photos: card.photos !== undefined ? card.photos : []
    readonly property color statusColor: card.statusColor !== undefined ? card.statusColor : KorvelTheme.primary
    property var details: null
    radius: 18
    color: "white"
    border.color: "#E8E2DA"
    implicitHeight: body.implicitHeight + 18

    // The details are given back to the view that lent them, also when the page let go of its
    // view before this card went.
    property var lender: null
    property string lentId: ""
    Component.onCompleted: {
        if (view === null || cardId === "") return
        lender = view
        lentId = cardId
        details = view.processingDetails(cardId)
    }
    Component.onDestruction: if (lender !== null) lender.releaseProcessingDetails(lentId)

    // One preview photo: the card's photo `number`, or the placeholder beyond them.
    component Photo: KorvelProcessingThumb {
        property int number: 0
        view: root.view
        scope: root.scope
        projectId: root.cardId
        readonly property var photo: number < root.photos.length ? root.photos[number] : ({})
        photoKey: photo.key !== undefined ? photo.key : ""
        label: photo.label !== undefined ? photo.label : ""
        slide: photo.slide !== undefined ? photo.slide : ""
        slideId: photo.slideId !== undefined ? photo.slideId : ""
        hasAsset: photo.hasAsset === true
        photoEnabled: photo.enabled === true
        actionsEnabled: !root.locked
        // A card's photos stay its own while the home shows it, and every script collection
        // marked the placeholders kept under them (eight objects a photo).
        keepsPlaceholder: false
    }

    Column {
        id: body
        x: 12
        y: 9
        width: parent.width - 24
        spacing: 6

        // The cover: the first photos in turn under a shade, the title and variant over them.
        KorvelStoryCover {
            id: story
            objectName: root.card.coverKey !== undefined ? root.card.coverKey : ""
            width: parent.width
            height: root.layout.coverHeight !== undefined ? root.layout.coverHeight : 98
            count: root.card.readyPhotos !== undefined ? root.card.readyPhotos : 0
            ticking: root.visible
            clip: true

            Rectangle {
                anchors.fill: parent
                radius: 10
                color: "#382E39"
            }
            Repeater {
                model: Math.max(story.count, 1)
                delegate: Photo {
                    id: layer
                    required property int index
                    readonly property string role: story.layers.length >= 0 ? story.roleOf(index) : ""
                    number: index
                    anchors.fill: parent
                    radius: 10
                    color: "#382E39"
                    thumbnailWidth: 384
                    z: role === "front" ? 2 : role === "previous" ? 1 : 0
                    opacity: role === "front" ? story.frontOpacity : role === "previous" ? 1 : 0
                    actionsEnabled: role === "front" && !root.locked
                    Accessible.ignored: role !== "front"
                }
            }
            Rectangle {
                z: 3
                anchors.fill: parent
                radius: 10
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.62) }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.06) }
                }
            }
            // The photos' corners in the card's white, so the cover reads as rounded.
            Canvas {
                z: 5
                anchors.fill: parent
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const r = 10
                    ctx.fillStyle = root.color
                    ctx.beginPath()
                    ctx.rect(0, 0, width, height)
                    ctx.moveTo(r, 0)
                    ctx.arcTo(0, 0, 0, r, r)
                    ctx.lineTo(0, height - r)
                    ctx.arcTo(0, height, r, height, r)
                    ctx.lineTo(width - r, height)
                    ctx.arcTo(width, height, width, height - r, r)
                    ctx.lineTo(width, r)
                    ctx.arcTo(width, 0, width - r, 0, r)
                    ctx.closePath()
                    ctx.fillRule = Qt.OddEvenFill
                    ctx.fill()
                }
            }
            Column {
                z: 4
                x: 11
                width: parent.width - 11 - story.textRightInset
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 9
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.card.title !== undefined ? root.card.title : ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: "white"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 19
                    font.weight: Font.Bold
                }
                Text {
                    textFormat: Text.PlainText
                    visible: text !== ""
                    width: parent.width
                    text: root.card.variant !== undefined ? root.card.variant : ""
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: "white"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 12
                }
            }
        }

        // Photos 1 and up beside the status and progress.
        Row {
            width: parent.width
            spacing: 3
            Repeater {
                model: root.card.photoCount !== undefined ? Math.max(0, root.card.photoCount - 1) : 0
                delegate: Photo {
                    required property int index
                    number: index + 1
                    width: 30
                    height: 34
                    radius: 6
                }
            }
            Item { width: 5; height: 1 }
            Column {
                width: parent.width - 8 - 33 * Math.max(0, (root.card.photoCount || 0) - 1)
                spacing: 2
                Row {
                    width: parent.width
                    spacing: 6
                    Rectangle {
                        y: 5
                        width: 5
                        height: 5
                        radius: 2.5
                        color: root.statusColor
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width - 11
                        text: root.card.step !== undefined ? root.card.step : ""
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: root.statusColor
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 12  // 11.5 rounded: pixel sizes are whole
                        font.weight: Font.DemiBold
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.card.progress !== undefined ? root.card.progress : ""
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 11
                }
            }
        }

        // Photos, Text & Arrows, Export.
        Row {
            id: tracker
            objectName: root.card.trackerKey !== undefined ? root.card.trackerKey : ""
            width: parent.width
            Repeater {
                model: root.card.tracker !== undefined ? root.card.tracker : []
                delegate: Item {
                    id: column
                    required property var modelData
                    readonly property bool current: modelData.state === "current"
                    readonly property bool completed: modelData.state === "completed"
                    width: tracker.width / 3
                    height: 31
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.accessibleLabel
                    Rectangle {
                        visible: column.modelData.leftLine
                        y: 6
                        width: parent.width / 2
                        height: 2
                        color: column.modelData.leftAccent ? KorvelTheme.primary : "#E4E7EC"
                    }
                    Rectangle {
                        visible: column.modelData.rightLine
                        x: parent.width / 2
                        y: 6
                        width: parent.width / 2
                        height: 2
                        color: column.modelData.rightAccent ? KorvelTheme.primary : "#E4E7EC"
                    }
                    Rectangle {
                        x: (parent.width - 14) / 2
                        width: 14
                        height: 14
                        radius: 7
                        color: column.current ? "white" : column.completed ? KorvelTheme.primary : "#E4E7EC"
                        border.width: column.current ? 2 : 1
                        border.color: column.current ? KorvelTheme.primary : "white"
                    }
                    Text {
                        textFormat: Text.PlainText
                        Accessible.ignored: true
                        y: 18
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: column.modelData.label
                        elide: Text.ElideRight
                        color: column.current ? KorvelTheme.primary : KorvelTheme.onSurfaceVariant
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 11
                        font.weight: column.current ? Font.Bold : Font.Normal
                    }
                }
            }
        }

        // The compact details and the buttons: one row, or the details above the buttons.
        Item {
            id: footer
            readonly property bool row: root.footerKind === "row"
            width: parent.width
            height: row ? Math.max(detailsFooter.implicitHeight, buttons.height)
                        : detailsFooter.implicitHeight + 8 + buttons.height
            KorvelProjectDetailsFooter {
                id: detailsFooter
                objectName: root.card.detailsKey !== undefined ? root.card.detailsKey : ""
                width: footer.row ? footer.width - buttons.width - 8 : footer.width
                y: footer.row ? (footer.height - implicitHeight) / 2 : 0
                details: root.details
            }
            Grid {
                id: buttons
                readonly property bool fits: versionsButton.implicitWidth + 8 + openButton.implicitWidth <= footer.width
                anchors.right: parent.right
                y: footer.row ? (footer.height - height) / 2 : detailsFooter.implicitHeight + 8
                columns: root.footerKind === "versionsRow" && fits ? 2 : 1
                spacing: 8
                horizontalItemAlignment: Grid.AlignRight
                KorvelDashboardButton {
                    id: versionsButton
                    visible: root.hasVersions
                    height: 32
                    outlined: false
                    text: root.hasVersions ? root.card.versionsLabel : ""
                    enabled: !root.locked
                    onClicked: root.view.processingShowVersions(root.cardId)
                }
                KorvelDashboardButton {
                    id: openButton
                    objectName: root.card.openKey !== undefined ? root.card.openKey : ""
                    height: 34
                    filled: true
                    text: (root.card.openLabel !== undefined ? root.card.openLabel : "") + "  →"
                    enabled: !root.locked
                    onClicked: root.card.openProgress === true ? root.view.processingViewProgress(root.cardId)
                                                               : root.view.processingOpen(root.cardId, root.card.openTextReview === true)
                }
            }
        }
    }
}
