import QtQuick
import QtQuick.Controls
import Korvel

// "Save creative preset": one name field (at most 60 units, with a counter); "Save preset" only
// with a name, explaining itself otherwise. Return does not submit.
CreationDialogFrame {
    id: root
    property SavePresetForm form: null
    signal finished(bool save)
    // On the route stack: the route that takes the answer.
    property CreationDialogRoute route: null
    onFinished: function(save) { if (root.route) root.route.finish(save) }
    title: "Save creative preset"
    contentWidth: 380

    Column {
        width: parent.width
        spacing: 4
        Text { text: "Preset name"; font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
        TextField {
            id: field
            objectName: "presetName"
            width: parent.width
            focus: true
            placeholderText: "For example: Cozy evenings"
            maximumLength: root.form ? root.form.limit : 60
            text: root.form ? root.form.name : ""
            onTextEdited: if (root.form) root.form.name = text
            Accessible.name: "Preset name"
        }
        Text {
            textFormat: Text.PlainText
            anchors.right: parent.right
            text: field.text.length + " / " + (root.form ? root.form.limit : 60)
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 11
            color: KorvelTheme.onSurfaceVariant
        }
    }
    actions: [
        Button { text: "Cancel"; flat: true; onClicked: root.finished(false) },
        ControlExplanation {
            reason: root.form ? root.form.reason : ""
            accessibleName: "Save preset"
            showReason: true
            Button {
                objectName: "savePreset"
                text: "Save preset"
                highlighted: true
                enabled: root.form !== null && root.form.canSave
                onClicked: root.finished(true)
            }
        }
    ]
}
