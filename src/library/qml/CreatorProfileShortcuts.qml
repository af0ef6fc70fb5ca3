pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The four outlined shortcut buttons under the creator header, scrolling sideways when narrow.
// `buttons` is [{key, label, icon, enabled}] in order; a tap names the button's key.
Flickable {
    id: root
    property var buttons: []
    signal activated(string key)
    implicitHeight: 40
    contentWidth: row.implicitWidth
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Row {
        id: row
        spacing: 8
        Repeater {
            model: root.buttons
            delegate: Rectangle {
                id: button
                required property var modelData
                objectName: "profile-shortcut-" + modelData.key
                width: label.implicitWidth + 28
                height: 36
                radius: 18
                color: "transparent"
                border.width: 1
                border.color: KorvelTheme.outlineVariant
                opacity: modelData.enabled ? 1 : 0.45
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label
                Text {
                    id: label
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: button.modelData.label
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                TapHandler {
                    enabled: button.modelData.enabled
                    onTapped: root.activated(button.modelData.key)
                }
            }
        }
    }
}
