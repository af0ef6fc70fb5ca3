pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// What a slideshow's card in the Slideshows tab shows: its name, pill and delete button, the strip
// of its photos, its storage line and details, a notice, and its export and open buttons. `tile` is
// the card's row of the library's slideshow rows, as typed values; `library` the LibraryPagesView.
Column {
    id: body
    component Small: Text {
        textFormat: Text.PlainText
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
        elide: Text.ElideRight
    }
    // Without one the body shows an empty card.
    property LibrarySlideshowTile tile: null
    readonly property string cardId: tile !== null ? tile.id : ""
    property var library: null
    property bool locked: true
    property string scope: ""
    // Raised as the card is handed another row: the strip starts again at the first photo.
    property int handedOver: 0
    // Off while the list is hidden at a rest: the strip's photos let their placeholders go.
    property bool placeholdersKept: true
    spacing: 10
    Item {
        width: parent.width
        height: 30
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - pill.width - (deleteButton.visible ? deleteButton.width + 8 : 0) - 12
            text: body.tile !== null ? body.tile.name : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 16
            font.weight: Font.Bold
        }
        KorvelStatusPill {
            id: pill
            anchors.right: deleteButton.visible ? deleteButton.left : parent.right
            anchors.rightMargin: deleteButton.visible ? 8 : 0
            anchors.verticalCenter: parent.verticalCenter
            compact: true
            label: body.tile !== null ? body.tile.pill : ""
            tone: body.tile !== null && body.tile.warning ? "warning" : "primary"
        }
        KorvelDashboardButton {
            id: deleteButton
            visible: body.tile !== null && body.tile.showDelete
            // The library's lock turns it off here: the cards themselves stay through a lock.
            enabled: body.tile !== null && body.tile.deleteEnabled && !body.locked
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            ToolTip.text: "Delete slideshow permanently"
            onClicked: body.library.deleteSlideshow(body.cardId)
        }
    }
    KorvelFannedStrip {
        id: strip
        objectName: "prints-" + body.cardId
        readonly property int photoCount: body.tile !== null ? body.tile.photoCount : 0
        visible: photoCount > 0
        width: parent.width
        count: photoCount
        openable: !body.locked
        // The loading tile's fill, drawn with the card under the placeholder's marks.
        waitingFill: "#F1F0F4"
        onOpen: (index) => body.library.openPhoto(body.cardId, body.tile.photoId(index))
        thumbnail: Component {
            SlideThumbnail {
                id: photo
                property int photoIndex: 0
                LibrarySlideshowPhoto {
                    id: shownPhoto
                    tile: body.tile
                    index: photo.photoIndex
                }
                scope: body.scope
                projectId: body.cardId
                slide: shownPhoto.slide
                thumbnailWidth: 1080
                grid: true
                // A card's five photos, two or three cards a frame: the workers decode them.
                decodesInFrame: false
                // The frame that hands the cards their rows (a scroll, a search) draws the rest
                // of the cards, the photos come in the next.
                newPhotoWaitsAFrame: true
                barePlaceholder: true
                keepsPlaceholder: body.placeholdersKept
            }
        }
    }
    Small {
        width: parent.width
        text: body.tile !== null ? body.tile.storage : ""
    }
    KorvelProjectDetailsFooter {
        objectName: body.cardId
        width: parent.width
        details: body.library ? body.library.details(body.cardId) : null
    }
    Rectangle {
        visible: noticeText.text !== ""
        width: parent.width
        height: noticeText.implicitHeight + 20
        radius: 12
        color: "#FFF4F2"
        border.color: "#F2C4BC"
        Text {
            id: noticeText
            textFormat: Text.PlainText
            x: 10
            y: 10
            width: parent.width - 20
            text: body.tile !== null ? body.tile.notice : ""
            wrapMode: Text.Wrap
            color: KorvelTheme.schemeError
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
        }
    }
    KorvelDashboardButton {
        visible: body.tile !== null && body.tile.showExport
        width: parent.width
        filled: true
        enabled: !body.locked
        text: "\u2913  Export slideshow"
        onClicked: body.library.exportSlideshow(body.cardId)
    }
    KorvelDashboardButton {
        objectName: "open-slideshow-" + body.cardId
        width: parent.width
        enabled: !body.locked
        text: "Open slideshow  \u2192"
        onClicked: body.library.openProject(body.cardId)
    }
}
