import QtQuick
import Korvel

// A small violet-on-lavender pill-shaped text button.
Rectangle {
    id: root
    property string label: ""
    signal tapped()
    implicitWidth: caption.implicitWidth + 28
    implicitHeight: 30
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: area.pressed ? KorvelTheme.primaryContainerPressed : KorvelTheme.primaryContainer
    Text {
        id: caption
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: root.label
        color: KorvelTheme.primary
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
        font.weight: Font.Bold
    }
    activeFocusOnTab: true
    Keys.onReturnPressed: root.tapped()
    Keys.onEnterPressed: root.tapped()
    Keys.onSpacePressed: root.tapped()
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: root.tapped()
    }
}
