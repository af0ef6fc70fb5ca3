import QtQuick
import Korvel

// A profile grid tile: its content grows a little while pressed; a tap runs `tapped`, a long
// press or a secondary click runs `held` with the tile's rectangle in the window (holdable only).
Item {
    id: root
    default property alias content: holder.data
    property bool holdable: false
    property bool reduceMotion: false
    property bool interactive: true
    signal tapped()
    signal held(rect rect)

    ProfilePressTileState {
        id: press
        holdable: root.holdable && root.interactive
        reduceMotion: root.reduceMotion
        onTapped: root.tapped()
        onHeld: rect => root.held(rect)
    }
    function holdHere() {
        const at = root.mapToItem(null, 0, 0)
        press.hold(at.x, at.y, root.width, root.height)
    }

    Item {
        id: holder
        anchors.fill: parent
        scale: press.scale
        Behavior on scale {
            NumberAnimation { duration: press.duration; easing.type: Easing.OutCubic }
        }
    }
    TapHandler {
        enabled: root.interactive
        onPressedChanged: press.press(pressed)
        onTapped: press.tap()
        onLongPressed: root.holdHere()
    }
    TapHandler {
        enabled: root.interactive
        acceptedButtons: Qt.RightButton
        onTapped: root.holdHere()
    }
}
