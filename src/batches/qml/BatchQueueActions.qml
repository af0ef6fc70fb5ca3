pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The next step of a batch project at the foot of its card: nothing, one compact button aligned
// to the end, or the failed plan's two buttons as a pair. `actions` (a BatchQueueActions)
// decides which; a press goes back to it, and nothing happens while it is busy.
Item {
    id: root
    property var actions: null
    readonly property var buttons: root.actions !== null ? root.actions.buttons : []
    readonly property bool pair: root.actions !== null && root.actions.pair
    readonly property bool busy: root.actions === null || root.actions.busy
    implicitHeight: root.buttons.length === 0 ? 0 : root.pair ? pairView.implicitHeight : 34
    implicitWidth: single.implicitWidth

    component QueueButton: Rectangle {
        id: button
        property string label: ""
        property bool secondary: false
        property int index: 0
        objectName: visible && index < root.buttons.length ? root.buttons[index].key : ""
        implicitWidth: caption.implicitWidth + 28
        implicitHeight: 34
        radius: height / 2
        opacity: root.busy ? 0.45 : 1
        color: secondary ? "transparent" : "#E9DDFF"
        border.width: secondary ? 1 : 0
        border.color: KorvelTheme.outline
        Accessible.role: Accessible.Button
        Accessible.name: label
        Text {
            id: caption
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: button.label
            elide: Text.ElideRight
            width: Math.min(implicitWidth, button.width - 20)
            horizontalAlignment: Text.AlignHCenter
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: button.secondary ? KorvelTheme.onSurface : "#25005A"
        }
        TapHandler {
            enabled: !root.busy
            onTapped: if (root.actions !== null) root.actions.press(button.index)
        }
    }

    QueueButton {
        id: single
        visible: root.buttons.length === 1
        anchors.right: parent.right
        label: root.buttons.length === 1 ? root.buttons[0].label : ""
        secondary: root.buttons.length === 1 && root.buttons[0].secondary
        index: 0
    }

    KorvelButtonPair {
        id: pairView
        visible: root.pair
        width: parent.width
        labels: root.actions !== null ? root.actions.labels : []
        labelPadding: 40
        first: QueueButton {
            visible: root.pair
            label: root.pair ? root.buttons[0].label : ""
            secondary: root.pair && root.buttons[0].secondary
            index: 0
        }
        second: QueueButton {
            visible: root.pair
            label: root.pair ? root.buttons[1].label : ""
            secondary: root.pair && root.buttons[1].secondary
            index: 1
        }
    }
}
