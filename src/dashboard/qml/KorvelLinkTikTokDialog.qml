import QtQuick
import Korvel

// "TikTok 1-Time Sync": why, the username field (Enter syncs), the error and Cancel / Sync. Not
// closed by a tap outside; while syncing it cannot be closed at all. The LinkTikTokDialog decides.
KorvelProfileDialogFrame {
    id: root
    property var model: null
    readonly property bool ready: model !== null
    title: ready ? model.title : ""
    titleIcon: "\u21bb"

    Text {
        textFormat: Text.PlainText
        width: parent.width
        text: root.ready ? root.model.intro : ""
        wrapMode: Text.Wrap
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 14
    }
    KorvelProfileField {
        id: handleField
        objectName: "link-tiktok-handle"
        width: parent.width
        label: "TikTok username"
        hint: "username"
        prefix: "@"
        text: root.ready ? root.model.handle : ""
        active: root.ready && !root.model.syncing
        onEdited: t => root.model.setHandle(t)
        Component.onCompleted: handleField.input.forceActiveFocus()
    }
    Text {
        objectName: "link-tiktok-error"
        textFormat: Text.PlainText
        visible: text !== ""
        width: parent.width
        text: root.ready ? root.model.error : ""
        wrapMode: Text.Wrap
        color: KorvelTheme.schemeError
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 12
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        KorvelProfileButton {
            objectName: "link-tiktok-cancel"
            text: "Cancel"
            active: root.ready && !root.model.syncing
            onClicked: root.model.cancel()
        }
        KorvelProfileButton {
            objectName: "link-tiktok-sync"
            filled: true
            text: root.ready ? root.model.syncLabel : ""
            active: root.ready && root.model.canSync
            onClicked: root.model.sync()
        }
    }
}
