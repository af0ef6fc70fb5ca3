import QtQuick
import QtQuick.Controls
import Korvel

// The modal dialog that confirms a Text & Arrows plan and takes optional placement notes. It
// ends with `planned(notes)` (the trimmed text, possibly empty) or `cancelled()` (Cancel, Escape
// or a tap outside). The field holds at most 650 code points, an emoji counting one.
Item {
    id: root
    property int engine: 11
    property int photoCount: 1
    signal planned(string notes)
    signal cancelled()
    property bool answered: false

    readonly property string title: notes.title
    readonly property bool shown: dialog.visible

    function ask() {
        root.answered = false
        field.text = ""
        dialog.open()
    }

    KorvelPlacementNotesState {
        id: notes
        engine: root.engine
        photoCount: root.photoCount
    }

    Dialog {
        id: dialog
        parent: Overlay.overlay
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: parent !== null ? Math.min(parent.width - 48, 460) : 460
        x: parent !== null ? (parent.width - width) / 2 : 0
        y: parent !== null ? Math.max(24, (parent.height - height) / 2) : 0
        padding: 24
        title: root.title

        background: Rectangle {
            radius: 28
            color: KorvelTheme.surfaceContainerLowest
        }
        Overlay.modal: Rectangle { color: "#52000000" }

        header: Text {
            textFormat: Text.PlainText
            leftPadding: 24
            rightPadding: 24
            topPadding: 24
            text: dialog.title
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 22
            font.weight: Font.Bold
            color: KorvelTheme.onSurface
        }

        // The one content child: the dialog takes its implicit height.
        Flickable {
            anchors.fill: parent
            implicitHeight: Math.min(body.implicitHeight, 360)
            contentHeight: body.implicitHeight
            clip: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: body
                width: parent.width
                spacing: 12
                Text {
                    textFormat: Text.PlainText
                    objectName: "planLine"
                    width: parent.width
                    text: notes.planLine
                    wrapMode: Text.Wrap
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    color: KorvelTheme.onSurfaceVariant
                }
                Column {
                    width: parent.width
                    spacing: 4
                    Text {
                        text: "Placement notes (optional)"
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: KorvelTheme.accent
                    }
                    Rectangle {
                        width: parent.width
                        // two lines at least, four at most
                        height: Math.max(20 * 2, Math.min(field.contentHeight, 20 * 4)) + 20
                        radius: 12
                        color: "transparent"
                        border.width: field.activeFocus ? 2 : 1
                        border.color: field.activeFocus ? KorvelTheme.accent : KorvelTheme.outline
                        ScrollView {
                            anchors.fill: parent
                            anchors.margins: 2
                            TextArea {
                                id: field
                                textFormat: TextEdit.PlainText
                                objectName: "placementNotes"
                                placeholderText: "E.g. Point to each flavor name on its own can."
                                wrapMode: TextEdit.Wrap
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 14
                                color: KorvelTheme.onSurface
                                background: null
                                onTextChanged: {
                                    const kept = notes.edit(text)
                                    if (kept !== text) {
                                        text = kept
                                        cursorPosition = text.length
                                    }
                                }
                            }
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "notesCounter"
                        width: parent.width
                        horizontalAlignment: Text.AlignRight
                        text: notes.length + "/" + notes.limit
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 12
                        color: KorvelTheme.onSurfaceVariant
                    }
                }
            }
        }

        footer: Row {
            layoutDirection: Qt.RightToLeft
            rightPadding: 16
            bottomPadding: 16
            spacing: 8
            Button {
                id: planButton
                objectName: "planButton"
                // Drawn as plain text: a button's own text takes "&" as a mnemonic.
                text: "Plan Text & Arrows"
                leftPadding: 20
                rightPadding: 20
                contentItem: Text {
                    text: "Plan Text & Arrows"
                    textFormat: Text.PlainText
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 40
                    radius: 20
                    color: planButton.down ? Qt.darker(KorvelTheme.accent, 1.15) : KorvelTheme.accent
                }
                onClicked: {
                    root.answered = true
                    root.planned(notes.accept())
                    dialog.close()
                }
            }
            Button {
                id: cancelButton
                objectName: "cancelButton"
                text: "Cancel"
                leftPadding: 16
                rightPadding: 16
                contentItem: Text {
                    text: "Cancel"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: KorvelTheme.accent
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 40
                    radius: 20
                    color: cancelButton.down ? KorvelTheme.primaryContainer : "transparent"
                }
                onClicked: dialog.close()
            }
        }

        onClosed: {
            if (!root.answered) {
                root.answered = true
                root.cancelled()
            }
        }
    }
}
