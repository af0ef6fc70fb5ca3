import QtQuick
import Korvel

// A photo with its callouts painted over it, at the photo's size. The photo and the callout
// layer repaint independently.
Item {
    id: root

    // The view showing the photo; it fills the preview.
    default property alias content: photoBox.data
    // The callouts, as the JSON text of a `layers` list, handed straight to the layer: a text
    // property of its own here kept a script copy of it (15 KB for 20 callouts) at every change.
    property alias layersJson: layer.layersJson
    // A callout's picture came from the worker: what the preview shows changed without a property.
    signal calloutsArrived()

    implicitWidth: 540
    implicitHeight: 960

    Item {
        id: photoBox
        anchors.fill: parent
    }

    CalloutLayer {
        id: layer
        anchors.fill: parent
        onPicturesArrived: root.calloutsArrived()
    }
}
