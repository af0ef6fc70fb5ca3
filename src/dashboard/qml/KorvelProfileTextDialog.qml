import QtQuick
import Korvel

// A dialog of text with "Done" (the privacy explanation); a tap outside closes it too.
KorvelProfileDialogFrame {
    id: root
    property var model: null
    readonly property bool ready: model !== null
    title: ready ? model.title : ""
    cardWidth: 480
    onOutside: if (ready) model.done()

    Flickable {
        width: parent.width
        height: Math.min(bodyText.implicitHeight, root.height - 220)
        contentWidth: width
        contentHeight: bodyText.implicitHeight
        clip: true
        Text {
            id: bodyText
            objectName: "profile-text-body"
            textFormat: Text.PlainText
            width: parent.width
            text: root.ready ? root.model.body : ""
            wrapMode: Text.Wrap
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            lineHeight: 1.2
        }
    }
    KorvelProfileButton {
        objectName: "profile-text-done"
        anchors.right: parent.right
        filled: true
        text: "Done"
        onClicked: root.model.done()
    }
}
