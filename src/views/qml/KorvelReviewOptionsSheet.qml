import QtQuick
import Korvel
import QtQuick.Controls

// The "More options" bottom sheet of the Inbox and the Text & Arrows screen: the header and the
// caller's rows, which bring their own behaviour, in a scrolling column.
Item {
    id: root
    default property alias rows: column.data
    readonly property bool opened: sheet.opened
    readonly property bool shown: sheet.visible
    function open() { sheet.open() }
    function close() { sheet.close() }

    Popup {
    id: sheet
    parent: Overlay.overlay
    modal: true
    // The keys are the sheet's while it is open: Tab walks its rows, Esc closes it.
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    width: parent !== null ? parent.width : 0
    height: parent !== null ? Math.min(parent.height * 0.8, panel.implicitHeight) : 0
    x: 0
    y: parent !== null ? parent.height - height : 0

    background: Item {}
    Item {
        objectName: "reviewOptionsBody"
        anchors.fill: parent
        Rectangle {
            id: panel
            anchors.fill: parent
            implicitHeight: header.implicitHeight + column.implicitHeight + 24
            color: "#FFF8F4"
            radius: 28
            // Square bottom corners: the sheet meets the screen's edge.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 28
                color: parent.color
            }
        }
        KorvelSheetHeader {
            id: header
            width: parent.width
            title: "More options"
            closable: true
            onCloseRequested: sheet.close()
        }
        Flickable {
            KorvelScrollActivity.notifies: true
            anchors.top: header.bottom
            anchors.topMargin: 12
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            contentHeight: column.implicitHeight
            clip: true
            Column {
                id: column
                width: parent.width
            }
        }
    }
}
}
