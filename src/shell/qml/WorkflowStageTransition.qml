import QtQuick

// Fades the content in while it slides from `beginOffset` (a fraction of its size) to rest,
// over 220 ms, whenever `stageKey` changes by value; the first build shows without motion.
Item {
    id: root
    property var stageKey: null
    property real beginOffsetX: 0
    property real beginOffsetY: 0.018
    property bool reducedMotion: false
    default property alias content: holder.data
    property real t: 1
    // While the fade runs (a kept page may stand in for its content as one picture).
    readonly property bool moving: run.running
    property var shownKey: undefined
    readonly property real eased: 1 - Math.pow(1 - t, 3)

    onStageKeyChanged: {
        if (shownKey === undefined) { shownKey = stageKey; return }
        if (shownKey === stageKey) return
        shownKey = stageKey
        if (reducedMotion) { run.stop(); t = 1; return }
        run.restart()
    }
    NumberAnimation { id: run; target: root; property: "t"; from: 0; to: 1; duration: 220 }

    Item {
        id: holder
        anchors.fill: parent
        opacity: root.reducedMotion ? 1 : root.eased
        transform: Translate {
            x: root.reducedMotion ? 0 : root.beginOffsetX * (1 - root.eased) * holder.width
            y: root.reducedMotion ? 0 : root.beginOffsetY * (1 - root.eased) * holder.height
        }
    }
}
