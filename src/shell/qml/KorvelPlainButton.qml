import QtQuick
import Korvel

// A rounded text button for the connection screens: filled for the main action, outlined for
// the others, dimmed while disabled.
Rectangle {
    id: root
    property string text: ""
    property bool filled: false
    signal clicked()

    implicitWidth: label.implicitWidth + 36
    implicitHeight: 44
    radius: 22
    opacity: enabled ? 1 : 0.4
    color: filled ? KorvelTheme.primary : "transparent"
    border.color: filled ? "transparent" : KorvelTheme.outline
    border.width: 1

    Accessible.role: Accessible.Button
    Accessible.name: text
    activeFocusOnTab: enabled
    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: root.text
        color: root.filled ? KorvelTheme.onPrimary : KorvelTheme.onSurface
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 15
        font.weight: Font.DemiBold
    }
    TapHandler {
        enabled: root.enabled
        onTapped: root.clicked()
    }
}
