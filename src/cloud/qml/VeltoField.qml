import QtQuick
import QtQuick.Controls
import Korvel

// A caption over an input; secret fields are masked, with a show-password button unless `alwaysMasked`.
Column {
    id: root
    property string caption: ""
    property string hint: ""
    property alias text: input.text
    property bool secret: false
    property bool alwaysMasked: false
    property bool shown: false
    property bool busy: false
    property bool last: false
    property string fieldKey: ""
    signal submitted()
    signal toggleShown()
    spacing: 6

    Text {
        textFormat: Text.PlainText
        text: root.caption
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: VeltoRules.text
        Accessible.ignored: true
    }
    TextField {
        id: input
        objectName: root.fieldKey
        width: root.width
        height: 52
        enabled: !root.busy
        placeholderText: root.hint
        echoMode: root.secret && (root.alwaysMasked || !root.shown) ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 16
        color: VeltoRules.text
        placeholderTextColor: VeltoRules.muted
        rightPadding: eye.visible ? 48 : 14
        leftPadding: 14
        Accessible.name: root.caption
        onAccepted: if (root.last) root.submitted()
        background: Rectangle {
            radius: 14
            color: VeltoRules.surface
            border.width: input.activeFocus ? 2 : 1
            border.color: input.activeFocus ? VeltoRules.accent : VeltoRules.outline
        }
        ToolButton {
            id: eye
            visible: root.secret && !root.alwaysMasked
            enabled: !root.busy
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            text: root.shown ? "\u25c9" : "\u25cb"
            font.pixelSize: 16
            palette.buttonText: VeltoRules.muted
            ToolTip.text: root.shown ? "Hide password" : "Show password"
            ToolTip.visible: hovered
            Accessible.name: ToolTip.text
            onClicked: root.toggleShown()
        }
    }
}
