import QtQuick
import Korvel

// One draggable point of the selected arrow: a 56 px box kept inside the photo frame, with a
// dot and its label. Taps and drags go to the editor.
Item {
    id: root

    property CalloutEditorModel model: null
    // "start", "curve" or "end".
    property string key: "end"
    property string label: "End"
    // The photo frame the box is placed in.
    property Item frame: null
    property bool interactive: true
    readonly property bool active: root.model !== null && root.model.arrowHandle === root.key
    readonly property rect box: root.model !== null && root.frame !== null && root.model.selected >= -1
                                ? root.model.handleBox(root.key, root.frame.width, root.frame.height)
                                : Qt.rect(0, 0, 56, 56)

    x: root.box.x
    y: root.box.y
    width: 56
    height: 56
    z: root.active ? 2 : 1

    Accessible.role: Accessible.Button
    Accessible.name: "Move arrow " + root.label

    Rectangle {
        anchors.centerIn: parent
        width: 20
        height: 20
        radius: 10
        color: root.active ? KorvelTheme.handleActive : KorvelTheme.handleMuted
        border.width: 2
        border.color: KorvelTheme.handleBorder
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 14
        radius: 3
        color: KorvelTheme.handleLabelStrip

        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: root.label
            color: KorvelTheme.handleBorder
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 10
        }
    }

    EditorGestureArea {
        anchors.fill: parent
        model: root.model
        handleKey: root.key
        frame: root.frame
        interactive: root.interactive
    }
}
