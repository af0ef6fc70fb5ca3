import QtQuick

// A filled circle of the given diameter with its icon centred.
Rectangle {
    id: root
    property string icon: ""
    property color foreground: "white"
    property real diameter: 22
    property real iconSize: 13.5
    width: diameter
    height: diameter
    radius: diameter / 2
    color: "#6A45E8"
    KorvelGlyph {
        anchors.centerIn: parent
        width: root.iconSize
        height: root.iconSize
        name: root.icon
        ink: root.foreground
    }
}
