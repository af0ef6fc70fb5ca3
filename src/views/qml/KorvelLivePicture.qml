import QtQuick
import Korvel

// A picture of `sourceItem`, kept current and standing for it (the source hidden) while `shown`:
// a fade then blends one picture instead of every item under the source at each of its frames.
// Under the software renderer the picture item draws it in the frame that takes it (an item
// layer showed each take from the frame after it); elsewhere the source shows itself. The caller
// places and sizes it, none while it is not shown, when nothing draws it.
Item {
    id: root
    property Item sourceItem: null
    property bool shown: false
    clip: true

    ShaderEffectSource {
        id: picture
        width: drawn.drawing ? 0 : root.width
        height: drawn.drawing ? 0 : root.height
        sourceItem: root.sourceItem
        hideSource: root.shown
        live: true
        smooth: root.smooth
        textureMirroring: drawn.drawing ? ShaderEffectSource.NoMirroring : ShaderEffectSource.MirrorVertically
    }
    KorvelLayerPicture {
        id: drawn
        width: root.width
        height: root.height
        source: picture
        smooth: root.smooth
    }
}
