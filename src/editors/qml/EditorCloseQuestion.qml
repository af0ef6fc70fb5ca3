import QtQuick
import QtQuick.Controls
import Korvel

// "Keep your changes?" over an editor that is closed with changes: Save, Discard or Cancel. Esc
// is Cancel. `editor` is the editor's view (confirmingClose, answerClose).
Rectangle {
    id: root
    property var editor: null
    // Where the keyboard goes back to once the question is answered.
    property Item returnFocus: null
    readonly property bool shown: editor !== null && editor.confirmingClose
    objectName: "editorCloseQuestion"
    visible: shown
    anchors.fill: parent
    z: 50
    color: Qt.rgba(0, 0, 0, 0.55)
    // The question is modal: nothing under it takes a press, a hover or the wheel.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }
    onShownChanged: {
        if (shown) saveButton.forceActiveFocus(Qt.PopupFocusReason)
        else if (returnFocus !== null) returnFocus.forceActiveFocus()
    }
    // Made as the editor asks: the question takes the keys as it comes.
    Component.onCompleted: if (shown) saveButton.forceActiveFocus(Qt.PopupFocusReason)

    FocusScope {
        id: card
        anchors.centerIn: parent
        width: Math.min(420, parent.width - 32)
        height: body.implicitHeight + 48
        focus: root.shown
        Keys.onEscapePressed: (event) => { root.editor.answerClose(""); event.accepted = true }

        Rectangle {
            anchors.fill: parent
            radius: 24
            color: KorvelTheme.surfaceContainerLowest
        }
        Column {
            id: body
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 12
            Text {
                width: parent.width
                text: "Keep your changes?"
                wrapMode: Text.Wrap
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: KorvelTheme.onSurface
            }
            Text {
                width: parent.width
                text: "Save your text and arrows, or discard what you changed on this photo."
                wrapMode: Text.Wrap
                font.family: KorvelTheme.fontFamily
                font.pixelSize: KorvelTheme.bodySize
                color: KorvelTheme.onSurfaceVariant
            }
            Flow {
                width: parent.width
                spacing: 8
                layoutDirection: Qt.RightToLeft
                Button {
                    id: saveButton
                    objectName: "editorCloseSave"
                    text: "Save"
                    highlighted: true
                    onClicked: root.editor.answerClose("save")
                }
                Button {
                    objectName: "editorCloseDiscard"
                    text: "Discard"
                    flat: true
                    onClicked: root.editor.answerClose("discard")
                }
                Button {
                    objectName: "editorCloseCancel"
                    text: "Cancel"
                    flat: true
                    onClicked: root.editor.answerClose("")
                }
            }
        }
    }
}
