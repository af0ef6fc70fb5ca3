import QtQuick
import QtQuick.Controls
import Korvel

// Stage 2 as one self-contained item: the product page in its scroll view, the listing photo
// preview over it.
Item {
    id: root
    property ProductPageView model: null
    readonly property var pageValues: root.model ? root.model.page : ({})
    readonly property var references: pageValues.references || []

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: page.implicitHeight + 40
        clip: true
        ScrollBar.vertical: ScrollBar {}
        ProductPage {
            id: page
            x: Math.max(20, (flick.width - 1120) / 2)
            y: 16
            width: Math.min(1120, flick.width - 40)
            narrow: flick.width < 760
            model: root.model
            onPreviewRequested: function(index) {
                preview.title = "Product reference " + (index + 1)
                preview.path = root.references[index]
                preview.open()
            }
        }
    }
    KorvelPhotoPreview { id: preview }
}
