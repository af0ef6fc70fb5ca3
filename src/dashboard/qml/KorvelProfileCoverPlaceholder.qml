import QtQuick
import Korvel

// A grid tile's cover while it loads: a dark tile with a grey photo mark. It says when it is
// first shown and when it goes, so the page can show how far a loading wave has come.
Rectangle {
    id: root
    signal shown()
    signal gone()
    color: "#161823"
    Text {
        anchors.centerIn: parent
        text: "\u25a3"
        color: "#8A8B91"
        font.pixelSize: 22
    }
    Component.onCompleted: root.shown()
    Component.onDestruction: root.gone()
}
