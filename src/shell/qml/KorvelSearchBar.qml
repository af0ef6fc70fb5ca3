import QtQuick
import QtQuick.Controls
import Korvel

// A white search field with a search icon and the hint; while it holds text a clear button
// ("Clear search") empties it and reports the empty text once.
Rectangle {
    id: root
    property alias text: field.text
    property string hint: ""
    signal changed(string text)

    implicitWidth: 320
    implicitHeight: 48
    radius: 16
    color: "white"
    border.width: 1
    border.color: "#EDE7E1"

    Text {
        id: glass
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        text: "\u2315"
        color: "#635E57"
        font.pixelSize: 18
    }
    TextField {
        id: field
        objectName: "searchField"
        anchors.left: glass.right
        anchors.leftMargin: 8
        anchors.right: clear.left
        anchors.verticalCenter: parent.verticalCenter
        placeholderText: root.hint
        background: null
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 15
        EnterKey.type: Qt.EnterKeySearch
        onTextEdited: root.changed(text)
    }
    ToolButton {
        id: clear
        objectName: "searchClear"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        visible: field.text.length > 0
        width: visible ? 36 : 0
        text: "\u2715"
        ToolTip.visible: hovered
        ToolTip.text: "Clear search"
        onClicked: {
            field.text = ""
            root.changed("")
        }
    }
}
