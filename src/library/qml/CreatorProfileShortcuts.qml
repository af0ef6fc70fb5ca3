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
        // Made by count: the header hands a new list of the same buttons at each change of the
        // profile, and a Repeater given another list makes every button again.
        Repeater {
            model: root.buttons.length
            delegate: Rectangle {
                id: button
                required property int index
                readonly property var modelData: root.buttons[index] ?? ({})
                objectName: "profile-shortcut-" + (modelData.key ?? "")
                width: label.implicitWidth + 28
                height: 36
                radius: 18
                color: "transparent"
                border.width: 1
                border.color: KorvelTheme.outlineVariant
                opacity: modelData.enabled === true ? 1 : 0.45
                Accessible.role: Accessible.Button
                Accessible.name: modelData.label ?? ""
                Text {
                    id: label
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: button.modelData.label ?? ""
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                TapHandler {
                    enabled: button.modelData.enabled === true
                    onTapped: root.activated(button.modelData.key)
                }
            }
        }
    }
}
