import QtQuick
import Korvel

// A batch card's photo prints with each print's cached preview. The thumbnail component is made
// here, outside the workspace's bound components, because the strip instantiates it itself.
PhotoPrints {
    id: strip
    property string scope: ""
    thumbnail: Component {
        Item {
            id: print
            property string slide: ""
            property int index: 0
            SlideThumbnail {
                anchors.fill: parent
                scope: strip.scope
                projectId: strip.projectId
                slide: print.slide
                thumbnailWidth: 160
                grid: true
            }
        }
    }
}
