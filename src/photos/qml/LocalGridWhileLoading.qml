import QtQuick
import Korvel

// A slide's stored grid preview, fitted inside at the size drawn (decoded on the workers), under
// the loading bar of a screen that loads the full-size photo; without one only the bar. Its inputs are read once: give each slide its
// own instance (key a Loader on `scope`, `projectId` and the slide).
Item {
    id: root
    property string scope: ""
    property string projectId: ""
    // The slide's JSON text goes straight to the model, with no script copy of it here.
    property alias slide: gridModel.slide
    readonly property LocalGridModel model: gridModel

    LocalGridModel {
        id: gridModel
        scope: root.scope
        projectId: root.projectId
        drawnSize: Qt.size(root.width, root.height)
    }
    KorvelPreviewPicture {
        objectName: "previewPicture"
        anchors.fill: parent
        visible: gridModel.hasPicture
        model: gridModel
        cover: false
    }
    KorvelGridLoadingBar {
        objectName: "gridLoadingBar"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(160, parent.width * 0.5)
        height: 3
        Accessible.role: Accessible.ProgressBar
        Accessible.name: "Loading full-quality photo"
    }
}
