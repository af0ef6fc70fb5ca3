import QtQuick
import QtQuick.Controls
import Korvel

// "Bundle contents & dimensions": the open project's product facts in a field four lines high
// (scrolling beyond), at most 2,000 characters with a counter. "Save details" finishes its route
// with true, "Cancel" with false.
Item {
    id: root
    property ProductFactsForm form: null
    property CreationDialogRoute route: null
    signal finished(bool save)
    onFinished: function(save) { if (root.route) root.route.finish(save) }
    objectName: "productFactsDialog"

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.45) }
    MouseArea { anchors.fill: parent }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(500, root.width - 32)
        height: Math.min(column.implicitHeight + 48, root.height - 32)
        radius: 24
        color: "white"
        Flickable {
            anchors.fill: parent
            anchors.margins: 24
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: column
                width: parent.width
                spacing: 12
                Text {
                    width: parent.width
                    text: "Bundle contents & dimensions"
                    wrapMode: Text.WordWrap
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    color: KorvelTheme.onSurface
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "List the actual included pieces and quantities. Add real measurements or relative sizes only if known. These notes apply to future generations; existing images stay unchanged."
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    lineHeight: 1.25
                    color: KorvelTheme.onSurfaceVariant
                }
                ScrollView {
                    id: box
                    width: parent.width
                    height: facts.font.pixelSize * 1.4 * 4 + facts.topPadding + facts.bottomPadding
                    TextArea {
                        id: facts
                        textFormat: TextEdit.PlainText
                        objectName: "productFacts"
                        focus: true
                        wrapMode: TextEdit.Wrap
                        placeholderText: "1 case + 2 earbuds (one left, one right). Include verified dimensions with units, if available."
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                        text: root.form !== null ? root.form.text : ""
                        // The form keeps at most 2,000 characters; what it cut is taken back here.
                        onTextChanged: {
                            if (root.form === null || text === root.form.text) return
                            root.form.text = text
                            if (text !== root.form.text) {
                                const at = Math.min(cursorPosition, root.form.text.length)
                                text = root.form.text
                                cursorPosition = at
                            }
                        }
                        background: Rectangle { radius: 10; border.color: "#DDD6CE"; color: "#FFFFFF" }
                        Accessible.name: "Bundle contents and dimensions"
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.right: parent.right
                    text: root.form !== null ? root.form.counter : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 11
                    color: KorvelTheme.onSurfaceVariant
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    KorvelPlainButton { objectName: "factsCancel"; text: "Cancel"; onClicked: root.finished(false) }
                    KorvelPlainButton { objectName: "saveDetails"; text: "Save details"; filled: true; onClicked: root.finished(true) }
                }
            }
        }
    }
}
