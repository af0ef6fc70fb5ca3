import QtQuick
import Korvel

// Until the creation workflow lands: a page naming its stage.
Rectangle {
    id: root
    property string stageName: "Scene"
    color: KorvelTheme.background
    Text {
        anchors.centerIn: parent
        text: root.stageName
        color: KorvelTheme.foreground
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 28
    }
}
