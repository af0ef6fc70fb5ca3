import QtQuick
import Korvel

// The root view until the shell's screens arrive: the application's name on its background.
Rectangle {
    id: root
    color: KorvelTheme.background

    // Every page sits in the scroll and touch signal of background work.
    KorvelScrollActivity {
        anchors.fill: parent

        Text {
            anchors.centerIn: parent
            text: "Korvel"
            color: KorvelTheme.foreground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: KorvelTheme.titleSize
            font.weight: Font.Bold
        }
    }
}
