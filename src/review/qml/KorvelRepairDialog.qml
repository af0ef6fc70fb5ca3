pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "Match lighting & center" or "Fix proportions": what looks wrong, and for proportions the
// bundle contents. The confirming button is always enabled.
CreationDialogFrame {
    id: root
    property RepairForm form: null
    title: root.form ? root.form.title : ""
    contentWidth: 520

    Column {
        width: parent.width
        spacing: 10
        Text {
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.form ? root.form.explanation : ""
            font.family: KorvelTheme.fontFamily; font.pixelSize: 14
            color: KorvelTheme.onSurface
        }
        Text {
            text: "What looks wrong? (optional)"
            font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
            color: KorvelTheme.onSurface
        }
        ScrollView {
            width: parent.width
            height: Math.min(Math.max(notes.implicitHeight, 2 * 20 + 16), 4 * 20 + 16)
            focus: true
            TextArea {
                id: notes
                objectName: "repair-notes"
                // The dialog opens with the keys in its first field.
                focus: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                placeholderText: root.form ? root.form.notesHint : ""
                text: root.form ? root.form.notes : ""
                onTextChanged: if (root.form && text !== root.form.notes) root.form.notes = text
                background: Rectangle { radius: 8; border.width: 1; border.color: "#D7CFC6"; color: "white" }
            }
        }
        Text {
            visible: root.form !== null && !root.form.lighting
            text: "Bundle contents & dimensions (optional)"
            font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
            color: KorvelTheme.onSurface
        }
        Text {
            visible: root.form !== null && !root.form.lighting
            width: parent.width
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            text: "Saved for future images in this project. Don’t guess measurements."
            font.family: KorvelTheme.fontFamily; font.pixelSize: 12
            color: KorvelTheme.onSurfaceVariant
        }
        ScrollView {
            visible: root.form !== null && !root.form.lighting
            width: parent.width
            height: Math.min(Math.max(facts.implicitHeight, 3 * 20 + 16), 6 * 20 + 16)
            TextArea {
                id: facts
                objectName: "repair-facts"
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                placeholderText: "1 charging case + 1 left and 1 right earbud. Add verified measurements if known."
                text: root.form ? root.form.facts : ""
                onTextChanged: if (root.form && text !== root.form.facts) root.form.facts = text
                background: Rectangle { radius: 8; border.width: 1; border.color: "#D7CFC6"; color: "white" }
            }
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.form ? root.form.footer : ""
            font.family: KorvelTheme.fontFamily; font.pixelSize: 12
            color: KorvelTheme.onSurfaceVariant
        }
    }
    actions: [
        Button {
            objectName: "repair-cancel"
            text: "Cancel"
            onClicked: if (root.form) root.form.cancel()
        },
        Button {
            objectName: "repair-confirm"
            text: root.form ? root.form.confirmLabel : ""
            highlighted: true
            onClicked: if (root.form) root.form.confirm()
        }
    ]
}
