import QtQuick
import Korvel

// A card of the "Continue creating" rail: the card body (KorvelHomeSidecar) inside the border that
// sweeps while the slideshow is working. `card` is one of the view's processingSummary cards.
KorvelProcessingBorder {
    id: root
    property var view: null
    property var card: ({})
    property string scope: ""
    property bool reducedMotion: false
    property real windowWidth: width
    property real textScale: 1
    objectName: card.borderKey !== undefined ? card.borderKey : ""
    animate: card.working === true && !reducedMotion
    ticking: visible

    KorvelHomeSidecar {
        objectName: root.card.paintKey !== undefined ? root.card.paintKey : ""
        anchors.fill: parent
        anchors.margins: 3
        view: root.view
        card: root.card
        scope: root.scope
        windowWidth: root.windowWidth
        textScale: root.textScale
    }
}
