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
                // The strip's Loader builds this component in its own context, so it cannot be a
                // bound one: the strip is reached by id.
                scope: strip.scope // qmllint disable unqualified
                projectId: strip.projectId // qmllint disable unqualified
                slide: print.slide
                thumbnailWidth: 160
                grid: true
            }
        }
    }
}
