import QtQuick

// A grid tile's cover while it loads: a dark tile with a grey photo mark.
Rectangle {
    color: "#161823"
    Text {
        anchors.centerIn: parent
        text: "\u25a3"
        color: "#8A8B91"
        font.pixelSize: 22
    }
}
