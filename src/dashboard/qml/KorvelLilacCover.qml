import QtQuick

// The recent tile's cover while its preview loads, when it fails, and for a project without a
// photo: a lilac panel with a photo-library mark.
Rectangle {
    color: "#E7E0F8"
    Text {
        anchors.centerIn: parent
        text: "▦"
        color: "#6B5AA6"
        font.pixelSize: 20
    }
}
