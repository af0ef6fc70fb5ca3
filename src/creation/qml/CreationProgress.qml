pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The workflow's step bar: one pill per step, then a counter chip. A pill's bar is taller for the
// current step and for completed ones; a pill that cannot be tapped explains itself.
Item {
    id: root
    // The workflow's bar; without one, `stepLabels` and `stepIndex` draw a bar no pill of which
    // can be tapped (the Text & Arrows screen and the export dialog).
    property CreationStepsView view: null
    property var stepLabels: []
    property int stepIndex: 0
    // The platform asks for reduced motion: bar heights change at once.
    property bool reducedMotion: false
    readonly property var labels: root.view ? root.view.labels : root.stepLabels
    readonly property int current: root.view ? root.view.current : root.stepIndex
    function tipOf(i) {
        const step = "Step " + (i + 1) + ": " + root.labels[i]
        return i === root.current ? step + " (Current)" : i < root.current ? step + " (Complete)" : step
    }
    function explanationOf(i) {
        return i === root.current ? "You are on this screen."
            : i < root.current ? "Use Back to return without changing your saved project."
            : "Continue through the current screen to reach this step."
    }
    implicitHeight: 40
    implicitWidth: 600

    Row {
        id: pills
        anchors.left: parent.left
        anchors.right: chip.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Repeater {
            model: root.labels
            delegate: ControlExplanation {
                id: cell
                required property int index
                required property string modelData
                readonly property bool isCurrent: cell.index === root.current
                readonly property bool complete: cell.index < root.current
                reason: root.view ? root.view.explanation(cell.index) : root.explanationOf(cell.index)
                accessibleName: root.view ? root.view.accessibleName(cell.index) : "Step " + (cell.index + 1) + " of " + root.labels.length + ": " + cell.modelData
                Item {
                    objectName: "creation-progress-pill-" + cell.index
                    width: Math.max(24, (pills.width - 6 * (root.labels.length - 1)) / Math.max(1, root.labels.length))
                    height: 28
                    enabled: root.view !== null && root.view.tappable(cell.index)
                    Accessible.role: Accessible.Button
                    Accessible.name: root.view ? root.view.accessibleName(cell.index) : "Step " + (cell.index + 1) + " of " + root.labels.length + ": " + cell.modelData
                    Accessible.description: root.view ? root.view.accessibleValue(cell.index) : (cell.isCurrent ? "Current step" : cell.complete ? "Complete" : "Upcoming")
                    Accessible.selected: cell.isCurrent
                    ToolTip.visible: hover.hovered
                    ToolTip.text: root.view ? root.view.tooltip(cell.index) : root.tipOf(cell.index)
                    HoverHandler { id: hover }
                    activeFocusOnTab: true
                    Keys.onReturnPressed: if (root.view) root.view.tap(cell.index)
                    Keys.onEnterPressed: if (root.view) root.view.tap(cell.index)
                    Keys.onSpacePressed: if (root.view) root.view.tap(cell.index)
                    TapHandler { onTapped: if (root.view) root.view.tap(cell.index) }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: cell.isCurrent ? 7 : cell.complete ? 5 : 4
                        radius: height / 2
                        color: cell.isCurrent ? KorvelTheme.primary : cell.complete ? "#B9A6F5" : "#E8E2DA"
                        Behavior on height {
                            NumberAnimation { duration: root.reducedMotion ? 0 : 180; easing.type: Easing.OutCubic }
                        }
                    }
                }
            }
        }
    }
    Rectangle {
        id: chip
        objectName: "creationProgressCounter"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: counter.implicitWidth + 16
        height: 24
        radius: 12
        color: "#F3EFFF"
        Text {
            id: counter
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: root.view ? root.view.counter : (root.current + 1) + " of " + root.labels.length
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Bold
            color: "#2A126D"
        }
    }
}
