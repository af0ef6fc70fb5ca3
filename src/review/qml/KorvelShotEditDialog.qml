pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "Edit frame N": the shot's name and photographic direction. The form decides when it may save.
CreationDialogFrame {
    id: root
    property ShotEditForm form: null
    title: root.form ? root.form.heading : ""
    contentWidth: 480

    Column {
        width: parent.width
        spacing: 10
        Text {
            text: "Shot name"
            font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
            color: KorvelTheme.onSurface
        }
        TextField {
            id: nameField
            objectName: "shot-name"
            width: parent.width
            focus: true
            maximumLength: root.form ? root.form.titleLimit : 120
            text: root.form ? root.form.title : ""
            onTextEdited: if (root.form) root.form.title = text
        }
        Text {
            text: "Photographic direction"
            font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
            color: KorvelTheme.onSurface
        }
        ScrollView {
            width: parent.width
            height: Math.min(Math.max(directionField.implicitHeight, 3 * 20 + 16), 6 * 20 + 16)
            TextArea {
                id: directionField
                textFormat: TextEdit.PlainText
                objectName: "shot-direction"
                wrapMode: TextEdit.Wrap
                text: root.form ? root.form.prompt : ""
                onTextChanged: if (root.form && text !== root.form.prompt) root.form.prompt = text
                background: Rectangle { radius: 8; border.width: 1; border.color: "#D7CFC6"; color: "white" }
            }
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.form ? root.form.note : ""
            font.family: KorvelTheme.fontFamily; font.pixelSize: 12
            color: KorvelTheme.onSurfaceVariant
        }
    }
    actions: [
        Button {
            objectName: "shot-cancel"
            text: "Cancel"
            onClicked: if (root.form) root.form.answer(false)
        },
        ControlExplanation {
            reason: root.form ? root.form.saveReason : ""
            accessibleName: "Save shot"
            Button {
                objectName: "shot-save"
                text: "Save shot"
                highlighted: true
                enabled: root.form !== null && root.form.canSave
                onClicked: if (root.form) root.form.answer(true)
            }
        }
    ]
}
