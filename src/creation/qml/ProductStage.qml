import QtQuick
import Korvel

// Stage 2's content in the workflow frame's scroll view: the product page, one column when
// narrow; a tapped listing photo asks for the preview that ProductStageOverlay shows.
Item {
    id: root
    property ProductPageView model: null
    signal previewRequested(int index)
    implicitHeight: page.implicitHeight + 24
    height: implicitHeight

    ProductPage {
        id: page
        width: root.width
        narrow: root.width < 720
        model: root.model
        onPreviewRequested: function(index) { root.previewRequested(index) }
    }
}
