import QtQuick
import Korvel

// The frame of the Profile tab's dialogs: a dimmed backdrop (a tap on it runs `outside`) and a
// centred card of `cardWidth` with a title; the dialog's content goes into the card's column.
// It has the keys as it opens, and Return or Enter presses the one filled button when it may be
// pressed.
Rectangle {
    id: root
    property string title: ""
    property string titleIcon: ""
    property real cardWidth: 360
    default property alias content: body.data
    signal outside()
    focus: true

    // The visible filled buttons under `item`.
    function emphasised(item, found) {
        if (item === null || !item.visible) return found
        if (item.filled === true && typeof item.clicked === "function") found.push(item)
        for (let i = 0; i < item.children.length; ++i) emphasised(item.children[i], found)
        return found
    }
    function confirm() {
        const found = emphasised(body, [])
        if (found.length !== 1 || !found[0].enabled || found[0].active === false) return false
        found[0].clicked()
        return true
    }
    Keys.onReturnPressed: (event) => { event.accepted = root.confirm() }
    Keys.onEnterPressed: (event) => { event.accepted = root.confirm() }

    color: Qt.rgba(0, 0, 0, 0.45)
    MouseArea { anchors.fill: parent; onClicked: root.outside() }

    Rectangle {
        objectName: "profile-dialog-card"
        anchors.centerIn: parent
        width: Math.min(root.cardWidth + 48, root.width - 32)
        height: Math.min(column.implicitHeight + 48, root.height - 48)
        radius: 24
        color: "white"
        clip: true
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: (root.titleIcon !== "" ? root.titleIcon + "  " : "") + root.title
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 22
                font.weight: Font.Bold
            }
            Column {
                id: body
                width: parent.width
                spacing: 14
            }
        }
    }
}
