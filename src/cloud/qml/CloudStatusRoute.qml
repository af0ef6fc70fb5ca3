import QtQuick
import Korvel

// "Korvel connection" as a bottom sheet of the root's route stack: at most 680 wide, as tall as
// its content and scrolling beyond the window's height. A tap outside closes it.
Item {
    id: root
    property var status: null
    objectName: "cloudStatusRoute"

    Rectangle { anchors.fill: parent; color: Qt.rgba(0.1, 0.07, 0.16, 0.32) }
    MouseArea {
        anchors.fill: parent
        onClicked: if (root.status !== null) root.status.closeSheet()
    }
    Flickable {
        id: scroller
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 680)
        height: Math.min(parent.height - 40, sheet.implicitHeight)
        contentHeight: sheet.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        CloudStatusSheet {
            id: sheet
            objectName: "cloudStatusSheet"
            width: scroller.width
            height: implicitHeight
            status: root.status
        }
    }
}
