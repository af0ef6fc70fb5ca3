import QtQuick
import Korvel

// What stays over stage 1 while its page scrolls: the selected-item bar at the bottom and the
// product overview of `overview` (none: closed).
Item {
    id: root
    property DesktopDiscoverPageModel model: null
    property var overview: null
    signal closed()
    signal choose()

    MobileDiscoverIsland {
        objectName: "island"
        visible: root.model !== null && root.model.hasSelection
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(640, parent.width - 32)
        title: root.model ? root.model.selectionTitle : ""
        busy: root.model !== null && root.model.busy
        canConfigure: root.model !== null && !root.model.busy
        inRow: root.model !== null && root.model.islandInRow(width, 1.0)
        onConfigure: if (root.model) root.model.configure()
    }
    CatalogProductOverview {
        visible: root.overview !== null
        anchors.fill: parent
        overview: root.overview !== null ? root.overview : ({})
        onClosed: root.closed()
        onChoose: root.choose()
    }
}
