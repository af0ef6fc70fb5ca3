import QtQuick
import QtQuick.Controls
import Korvel

// The modal view that stays up while an export runs: an alert titled "Exporting images" whose
// 400-wide content is a loading line labelled with the run's current status. Taps outside do nothing.
Rectangle {
    id: root
    property var model: null

    color: Qt.rgba(0, 0, 0, 0.4)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(400 + 48, root.width - 32)
        height: body.implicitHeight + 48
        radius: 24
        color: "#FFFFFF"

        Column {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 24
            spacing: 18

            Text {
                textFormat: Text.PlainText
                text: root.model ? root.model.title : ""
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: "#1C1B1F"
            }
            // The loading feedback: a spinner and the status label.
            Row {
                objectName: "exportLoadingFeedback"
                width: body.width
                spacing: 14
                BusyIndicator {
                    running: true
                    width: 32
                    height: 32
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "exportStatus"
                    width: body.width - 46
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model ? root.model.status : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                    color: "#1C1B1F"
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
