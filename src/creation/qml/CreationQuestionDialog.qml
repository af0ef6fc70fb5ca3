import QtQuick
import QtQuick.Controls
import Korvel

// A question with buttons ("Continue your setup?"); `finished` gives the index chosen.
CreationDialogFrame {
    id: root
    property string text: ""
    property var buttons: []
    property int emphasised: -1
    signal finished(int index)
    contentWidth: 400

    Text {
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
                objectName: "questionButton" + index
                text: modelData
                highlighted: index === root.emphasised
                onClicked: root.finished(index)
            }
        }
    ]
}
