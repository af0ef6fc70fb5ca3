import QtQuick
import Korvel

// Stage 1's content in the workflow frame's scroll view (`viewport`): the discovery page, with
// room under it for the selected-item bar that DiscoverStageOverlay draws over the stage.
Item {
    id: root
    property DesktopDiscoverPageModel model: null
    property Flickable viewport: null
    signal overviewRequested(int index)
    implicitHeight: page.implicitHeight + 120
    height: implicitHeight

    DesktopDiscoverPage {
        id: page
        width: root.width
        model: root.model
        viewport: root.viewport
        onOverviewRequested: function(index) { root.overviewRequested(index) }
    }
}
