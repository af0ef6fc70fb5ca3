pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "What additional photos should we make?" or "Regenerate as a new project?". The form holds the
// texts, the count and the description, and decides when it may confirm.
CreationDialogFrame {
    id: root
    property GrowthForm form: null
    title: root.form ? root.form.title : ""
    contentWidth: 440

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
            visible: root.form !== null && !root.form.freshCopy
            text: "Start with an idea, then edit it:"
            font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
            color: KorvelTheme.onSurface
        }
        Flow {
            visible: root.form !== null && !root.form.freshCopy
            width: parent.width
            spacing: 8
            Repeater {
                model: root.form ? root.form.ideas : []
                Button {
                    required property var modelData
                    required property int index
                    objectName: "growth-idea-" + index
                    text: modelData.title
                    flat: true
                    onClicked: {
                        if (!root.form) return
                        root.form.prompt = modelData.prompt
                        description.cursorPosition = description.length
                    }
                }
            }
        }
        Row {
            visible: root.form !== null && !root.form.freshCopy
            spacing: 10
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Additional photos"
                font.family: KorvelTheme.fontFamily; font.pixelSize: 14
                color: KorvelTheme.onSurface
            }
            ComboBox {
                objectName: "growth-count"
                model: [1, 2, 3, 4, 5, 6, 7]
                currentIndex: root.form ? root.form.count - 1 : 1
                onActivated: function(i) { if (root.form) root.form.count = i + 1 }
            }
        }
        Text {
            visible: root.form !== null && !root.form.freshCopy
            text: "What scenes are missing?"
            font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
            color: KorvelTheme.onSurface
        }
        ScrollView {
            visible: root.form !== null && !root.form.freshCopy
            width: parent.width
            height: Math.min(Math.max(description.implicitHeight, 3 * 20 + 16), 6 * 20 + 16)
            TextArea {
                id: description
                objectName: "growth-description"
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                placeholderText: "Describe the action, detail or perspective you want to add."
                text: root.form ? root.form.prompt : ""
                onTextChanged: if (root.form && text !== root.form.prompt) root.form.prompt = text
                background: Rectangle { radius: 8; border.width: 1; border.color: "#D7CFC6"; color: "white" }
            }
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            wrapMode: Text.WordWrap
            text: root.form ? root.form.costLine : ""
            font.family: KorvelTheme.fontFamily; font.pixelSize: 12
            color: KorvelTheme.onSurfaceVariant
        }
    }
    actions: [
        Button {
            objectName: "growth-cancel"
            text: "Cancel"
            onClicked: if (root.form) root.form.cancel()
        },
        ControlExplanation {
            reason: root.form ? root.form.confirmReason : ""
            accessibleName: root.form ? root.form.confirmLabel : ""
            Button {
                objectName: "growth-confirm"
                text: root.form ? root.form.confirmLabel : ""
                highlighted: true
                enabled: root.form !== null && root.form.confirmReason.length === 0
                onClicked: if (root.form) root.form.confirm()
            }
        }
    ]
}
