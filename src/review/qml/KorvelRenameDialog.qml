pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "Name this project": one field; the form decides when it may save.
CreationDialogFrame {
    id: root
    property RenameForm form: null
    title: "Name this project"
    contentWidth: 420

    TextField {
        objectName: "rename-field"
        width: parent.width
        focus: true
        maximumLength: root.form ? root.form.limit : 180
        text: root.form ? root.form.name : ""
        onTextEdited: if (root.form) root.form.name = text
    }
    actions: [
        Button {
            objectName: "rename-cancel"
            text: "Cancel"
            onClicked: if (root.form) root.form.cancel()
        },
        ControlExplanation {
            reason: root.form ? root.form.saveReason : ""
            accessibleName: "Save"
            Button {
                objectName: "rename-save"
                text: "Save"
                highlighted: true
                enabled: root.form !== null && root.form.saveReason.length === 0
                onClicked: if (root.form) root.form.save()
            }
        }
    ]
}
