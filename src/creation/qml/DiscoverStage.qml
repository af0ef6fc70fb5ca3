import QtQuick
import QtQuick.Controls
import Korvel

// Stage 1 as one self-contained item: the discovery page in its scroll view, the selected-item
// bar at the bottom and the product overview over it.
Item {
    id: root
    property DesktopDiscoverPageModel model: null
    property var overview: null
    property int overviewIndex: -1

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: page.implicitHeight + 140
        clip: true
        ScrollBar.vertical: ScrollBar {}
        DesktopDiscoverPage {
            id: page
            x: Math.max(20, (flick.width - 1120) / 2)
            y: 16
            width: Math.min(1120, flick.width - 40)
            model: root.model
            viewport: flick
            onOverviewRequested: function(index) {
                root.overviewIndex = index
                root.overview = root.model ? root.model.overview(index) : null
            }
        }
    }
    MobileDiscoverIsland {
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
        onClosed: root.overview = null
        onChoose: {
            root.overview = null
            if (root.model) root.model.select(root.overviewIndex)
        }
    }
}
