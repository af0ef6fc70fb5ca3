import QtQuick
import QtQuick.Controls
import Korvel

// A card with the icon in a lavender square, the title, the message and, only when both the
// label and the action are given, a filled button with a plus.
KorvelCard {
    id: root
    property string icon: ""
    property string title: ""
    property string message: ""
    property string actionLabel: ""
    property var action: null
    spacing: 24
    verticalSpacing: 32
    radius: 20

    Column {
        width: Math.max(0, root.width - 48)
        spacing: 10
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64; height: 64; radius: 20
            color: "#F3EFFF"
            KorvelNavIcon { anchors.centerIn: parent; width: 30; height: 30; name: root.icon; ink: "#6A45E8" }
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            wrapMode: Text.Wrap
            color: "#1C1B1F"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 17
            font.weight: Font.ExtraBold
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 320)
            horizontalAlignment: Text.AlignHCenter
            text: root.message
            wrapMode: Text.Wrap
            color: "#635E57"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
        }
        Button {
            objectName: "emptyStateAction"
            visible: root.actionLabel.length > 0 && typeof root.action === "function"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "+  " + root.actionLabel
            onClicked: {
                const run = root.action
                run()
            }
        }
    }
}
