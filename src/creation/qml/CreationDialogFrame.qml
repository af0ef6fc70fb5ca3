import QtQuick
import QtQuick.Controls
import Korvel

// The light dialog of the creation pages over a dimmed page: a title, content and a row of
// actions at the right, the last one emphasised. It has the keys as it opens (its own field that
// asks for focus takes them), and Return or Enter presses the one emphasised action when it may
// be pressed; a field of several lines keeps Return for its new line.
FocusScope {
    id: root
    property string title: ""
    property real contentWidth: 420
    default property alias content: holder.data
    property alias actions: actionRow.data
    focus: true

    // The visible emphasised buttons under `item`.
    function emphasised(item, found) {
        if (item === null || !item.visible) return found
        if (item.highlighted === true && typeof item.clicked === "function") found.push(item)
        for (let i = 0; i < item.children.length; ++i) emphasised(item.children[i], found)
        return found
    }
    function confirm() {
        const found = emphasised(actionRow, [])
        if (found.length !== 1 || !found[0].enabled) return false
        found[0].clicked()
        return true
    }
    Keys.onReturnPressed: (event) => { event.accepted = root.confirm() }
    Keys.onEnterPressed: (event) => { event.accepted = root.confirm() }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    Rectangle {
        id: card
        objectName: "creationDialog"
        anchors.centerIn: parent
        width: Math.min(root.contentWidth + 48, root.width - 32)
        height: column.implicitHeight + 48
        radius: 24
        color: "white"
        Column {
            id: column
            x: 24; y: 24
            width: card.width - 48
            spacing: 16
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: root.title
                wrapMode: Text.WordWrap
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 22
                font.weight: Font.Bold
                color: KorvelTheme.onSurface
            }
            Item {
                id: holder
                width: parent.width
                height: childrenRect.height
            }
            Row {
                id: actionRow
                anchors.right: parent.right
                spacing: 8
            }
        }
    }
}
