import QtQuick
import Korvel

// A dialog's text or filled button.
Rectangle {
    id: root
    property string text: ""
    property bool filled: false
    property bool active: true
    signal clicked()
    implicitWidth: label.implicitWidth + 32
    implicitHeight: 40
    radius: 20
    color: filled ? (active ? KorvelTheme.primary : KorvelTheme.outlineVariant) : "transparent"
    Accessible.role: Accessible.Button
    Accessible.name: root.text
    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        color: root.filled ? KorvelTheme.onPrimary : (root.active ? KorvelTheme.primary : KorvelTheme.onSurfaceVariant)
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }
    TapHandler {
        enabled: root.active
        onTapped: root.clicked()
    }
}
