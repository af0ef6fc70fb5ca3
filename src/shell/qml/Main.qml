import QtQuick
import Korvel

// The window's content: the account gate, and behind it the root view of the signed-in account.
// Until the home arrives the root view is a plain page with the account's name.
Rectangle {
    id: root
    property QtObject gate: null
    color: KorvelTheme.background

    // Every page sits in the scroll and touch signal of background work.
    KorvelScrollActivity {
        anchors.fill: parent

        CloudAccountGate {
            anchors.fill: parent
            gate: root.gate
            rootView: Component {
                Rectangle {
                    color: KorvelTheme.background
                    Column {
                        anchors.centerIn: parent
                        spacing: 8
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Korvel"
                            color: KorvelTheme.foreground
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: KorvelTheme.titleSize
                            font.weight: Font.Bold
                        }
                        Text {
                            objectName: "accountName"
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: root.gate !== null ? root.gate.accountName : ""
                            color: KorvelTheme.mutedForeground
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: KorvelTheme.bodySize
                        }
                    }
                }
            }
        }
    }
}
