pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// What a slideshow's card in the Slideshows tab shows: its name, pill and delete button, the strip
// of its photos, its storage line and details, a notice, and its export and open buttons. `cardData`
// is the card's row of the library's slideshow rows; `library` the LibraryPagesView.
Column {
    id: body
    component Small: Text {
        textFormat: Text.PlainText
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
        elide: Text.ElideRight
    }
    // Every field a card row has, so a body not yet handed its row shows an empty card.
    property var cardData: ({ id: "", name: "", pill: "", warning: false, showDelete: false, deleteEnabled: false,
                              photos: [], storage: "", notice: "", showExport: false })
    property var library: null
    property bool locked: true
    property string scope: ""
    // Raised as the card is handed another row: the strip starts again at the first photo.
    property int handedOver: 0
    spacing: 10
    Item {
        width: parent.width
        height: 30
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - pill.width - (deleteButton.visible ? deleteButton.width + 8 : 0) - 12
            text: body.cardData.name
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
            label: body.cardData.pill
            tone: body.cardData.warning ? "warning" : "primary"
        }
        KorvelDashboardButton {
            id: deleteButton
            visible: body.cardData.showDelete
            // The library's lock turns it off here: the cards themselves stay through a lock.
            enabled: body.cardData.deleteEnabled && !body.locked
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2715"
            ToolTip.text: "Delete slideshow permanently"
            onClicked: body.library.deleteSlideshow(body.cardData.id)
        }
    }
    KorvelFannedStrip {
        id: strip
        objectName: "prints-" + body.cardData.id
        visible: body.cardData.photos.length > 0
        width: parent.width
        count: body.cardData.photos.length
        openable: !body.locked
        onOpen: (index) => body.library.openPhoto(body.cardData.id,
                                                 JSON.parse(body.cardData.photos[index]).id)
        thumbnail: Component {
            SlideThumbnail {
                property int photoIndex: 0
                scope: body.scope
                projectId: body.cardData.id
                slide: body.cardData.photos[photoIndex] !== undefined ? body.cardData.photos[photoIndex] : ""
                thumbnailWidth: 1080
                grid: true
                // A card's five photos, two or three cards a frame: the workers decode them.
                decodesInFrame: false
            }
        }
    }
    Small {
        width: parent.width
        text: body.cardData.storage
    }
    KorvelProjectDetailsFooter {
        objectName: body.cardData.id
        width: parent.width
        details: body.library ? body.library.details(body.cardData.id) : null
    }
    Rectangle {
        visible: body.cardData.notice !== ""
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
            text: body.cardData.notice
            wrapMode: Text.Wrap
            color: KorvelTheme.schemeError
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
        }
    }
    KorvelDashboardButton {
        visible: body.cardData.showExport
        width: parent.width
        filled: true
        enabled: !body.locked
        text: "\u2913  Export slideshow"
        onClicked: body.library.exportSlideshow(body.cardData.id)
    }
    KorvelDashboardButton {
        objectName: "open-slideshow-" + body.cardData.id
        width: parent.width
        enabled: !body.locked
        text: "Open slideshow  \u2192"
        onClicked: body.library.openProject(body.cardData.id)
    }
}
