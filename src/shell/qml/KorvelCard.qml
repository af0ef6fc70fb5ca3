import QtQuick

// A card with a thin border and a soft shadow below it, its content clipped to the outline.
// With `tapped` connected through `tappable`, the whole card takes taps.
Item {
    id: root
    default property alias content: inner.data
    property real spacing: 16
    property real verticalSpacing: spacing
    property color fill: "white"
    property color borderColor: "#E8E2DA"
    property real radius: 20
    property real borderWidth: 1
    property bool tappable: false
    signal tapped()

    // A tappable card is reached by Tab and taken by Enter or Space.
    activeFocusOnTab: tappable
    Keys.onReturnPressed: (event) => { if (root.tappable) root.tapped(); event.accepted = root.tappable }
    Keys.onEnterPressed: (event) => { if (root.tappable) root.tapped(); event.accepted = root.tappable }
    Keys.onSpacePressed: (event) => { if (root.tappable) root.tapped(); event.accepted = root.tappable }

    implicitWidth: inner.childrenRect.width + 2 * spacing
    implicitHeight: inner.childrenRect.height + 2 * verticalSpacing

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: root.radius
        color: Qt.rgba(0, 0, 0, 0.05)
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: root.fill
        border.color: root.borderColor
        border.width: root.borderWidth
        clip: true
        Item {
            id: inner
            anchors.fill: parent
            anchors.leftMargin: root.spacing
            anchors.rightMargin: root.spacing
            anchors.topMargin: root.verticalSpacing
            anchors.bottomMargin: root.verticalSpacing
        }
    }
    TapHandler {
        enabled: root.tappable
        onTapped: root.tapped()
    }
}
