import QtQuick
import QtQuick.Controls
import Korvel

// The chooser's one destination: a full-width filled button with a folder icon, at least 52 high.
ControlExplanation {
    id: root
    property var model: null
    property real buttonWidth: 320

    reason: root.model ? root.model.saveReason : ""
    accessibleName: root.model ? root.model.saveLabel : ""

    Button {
        objectName: "exportSaveToFolder"
        width: root.buttonWidth
        height: 52
        enabled: root.model !== null && root.model.saveEnabled
        onClicked: root.model.saveToFolder()
        contentItem: Item {
            Row {
                anchors.centerIn: parent
                spacing: 8
                // A folder icon: the tab and the body.
                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 16
                    Rectangle { x: 0; y: 0; width: 9; height: 5; radius: 1.5; color: "white" }
                    Rectangle { x: 0; y: 3; width: 20; height: 13; radius: 2; color: "white" }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model ? root.model.saveLabel : ""
                    color: "white"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
            }
        }
        background: Rectangle {
            radius: 26
            color: root.model !== null && root.model.saveEnabled ? KorvelTheme.accent : "#C7C3CC"
        }
    }
}
