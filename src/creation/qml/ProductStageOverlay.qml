import QtQuick
import Korvel

// What stays over stage 2: the listing photo preview, opened with show(index).
Item {
    id: root
    property ProductPageView model: null
    readonly property var pageValues: root.model !== null ? root.model.page : ({})
    readonly property var references: pageValues.references || []

    function show(index) {
        preview.title = "Product reference " + (index + 1)
        preview.path = root.references[index]
        preview.open()
    }

    KorvelPhotoPreview { id: preview }
}
