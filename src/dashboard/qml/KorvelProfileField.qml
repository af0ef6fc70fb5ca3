import QtQuick
import Korvel

// A labelled one-line text field with an optional fixed prefix and hint.
Column {
    id: root
    property string label: ""
    property string hint: ""
    property string prefix: ""
    property string text: ""
    property int maximumLength: 40
    property bool active: true
    property bool capitalize: false
    property alias input: field
    signal edited(string text)
    signal submitted()
    spacing: 6
    Text {
        textFormat: Text.PlainText
        text: root.label
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }
    Rectangle {
        width: root.width
        height: 44
        radius: 12
        color: root.active ? "#F6F3FB" : "#EEEEEE"
        border.color: field.activeFocus ? KorvelTheme.primary : KorvelTheme.outlineVariant
        Row {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 2
            Text {
                visible: root.prefix !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: root.prefix
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
            }
            TextInput {
                id: field
                width: parent.width - (root.prefix !== "" ? 16 : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                enabled: root.active
                maximumLength: root.maximumLength
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
                font.capitalization: root.capitalize ? Font.Capitalize : Font.MixedCase
                color: KorvelTheme.onSurface
                clip: true
                onTextEdited: root.edited(text)
                onAccepted: root.submitted()
                Text {
                    visible: field.text === ""
                    text: root.hint
                    color: KorvelTheme.onSurfaceVariant
                    font: field.font
                }
            }
        }
    }
}
