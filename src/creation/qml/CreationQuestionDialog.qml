pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// A question with buttons ("Continue your setup?"); `finished` gives the index chosen.
CreationDialogFrame {
    id: root
    // On the route stack the route's question gives the texts and takes the answer.
    property CreationQuestionRoute question: null
    property string text: root.question ? root.question.text : ""
    property var buttons: root.question ? root.question.buttons : []
    property int emphasised: root.question ? root.question.emphasised : -1
    property var keys: root.question ? root.question.keys : []
    signal finished(int index)
    title: root.question ? root.question.title : ""
    onFinished: function(index) { if (root.question) root.question.answer(index) }
    contentWidth: 400

    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: root.text
        wrapMode: Text.WordWrap
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 14
        color: KorvelTheme.onSurfaceVariant
    }
    actions: [
        Repeater {
            model: root.buttons
            delegate: Button {
                required property int index
                required property string modelData
                objectName: index < root.keys.length && root.keys[index] !== "" ? root.keys[index] : "questionButton" + index
                text: modelData
                highlighted: index === root.emphasised
                onClicked: root.finished(index)
            }
        }
    ]
}
