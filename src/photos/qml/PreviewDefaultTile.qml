import QtQuick

// The tile a preview view shows while it loads and when it fails, unless its caller gives one:
// a light tile with a small outlined photo-library icon in grey.
Rectangle {
    id: root
    readonly property color fill: "#F1F0F4"
    // Only its marks: a view under it draws the tile's fill (a turned card drawn upright).
    property bool bare: false
    color: root.bare ? "transparent" : root.fill
    readonly property real iconSize: Math.max(10, Math.min(24, Math.min(width, height) * 0.4))
    Accessible.role: Accessible.Graphic
    Accessible.ignored: true

    Item {
        anchors.centerIn: parent
        width: root.iconSize
        height: root.iconSize
        // Two stacked frames: the back one's corner shows above and to the right.
        Rectangle {
            x: parent.width * 0.25
            y: 0
            width: parent.width * 0.75
            height: parent.height * 0.75
            radius: parent.width * 0.08
            color: "transparent"
            border.color: "#9E9E9E"
            border.width: Math.max(1, parent.width / 14)
        }
        Rectangle {
            x: 0
            y: parent.height * 0.25
            width: parent.width * 0.75
            height: parent.height * 0.75
            radius: parent.width * 0.08
            color: root.fill
            border.color: "#9E9E9E"
            border.width: Math.max(1, parent.width / 14)
        }
    }
}
