import QtQuick
import Korvel

// The chooser as a bottom sheet: 82 % of the height, at most 720, headed "Review & export" with a
// close action, the content, and 8 below it the destination. While the choice is being finished the
// sheet takes no input.
Rectangle {
    id: root
    property var model: null

    color: Qt.rgba(0, 0, 0, 0.32)

    Rectangle {
        id: sheet
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(root.height * 0.82, 720)
        radius: 20
        color: "#F7F4F0"

        KorvelSheetHeader {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            title: root.model ? root.model.title : ""
            closable: true
            onCloseRequested: root.model.close()
        }
        ExportChooserContent {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            anchors.bottom: save.top
            anchors.margins: 16
            anchors.bottomMargin: 8
            model: root.model
        }
        ExportSaveButton {
            id: save
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            buttonWidth: Math.min(sheet.width - 32, 560)
            model: root.model
        }
        MouseArea {
            anchors.fill: parent
            enabled: root.model !== null && root.model.finishing
            visible: enabled
            hoverEnabled: true
        }
    }
}
