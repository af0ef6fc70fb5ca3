pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// "Make it yours": display name, the four profile colours, the statistics choice, the TikTok
// link button, the error and Cancel / Save. The EditProfileDialog decides and saves.
KorvelProfileDialogFrame {
    id: root
    property var model: null
    readonly property bool ready: model !== null
    title: ready ? model.title : ""
    onOutside: if (ready) model.cancel()

    KorvelProfileField {
        id: nameField
        objectName: "edit-profile-name"
        width: parent.width
        label: "Display name"
        text: root.ready ? root.model.name : ""
        active: root.ready && !root.model.saving
        onEdited: t => root.model.setName(t)
        Component.onCompleted: nameField.input.forceActiveFocus()
    }
    Row {
        spacing: 12
        Repeater {
            model: root.ready ? root.model.colors : []
            delegate: Rectangle {
                id: swatch
                required property var modelData
                required property int index
                objectName: "profile-color-" + index
                width: 40
                height: 40
                radius: 20
                color: modelData.color
                Accessible.role: Accessible.Button
                Accessible.name: modelData.tooltip
                Rectangle {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    radius: 9
                    color: "transparent"
                    border.width: root.ready && root.model.color === swatch.index ? 0 : 2
                    border.color: Qt.rgba(1, 1, 1, 0.8)
                    Text {
                        visible: root.ready && root.model.color === swatch.index
                        anchors.centerIn: parent
                        text: "\u2713"
                        color: "white"
                        font.pixelSize: 16
                        font.weight: Font.Bold
                    }
                }
                TapHandler {
                    enabled: root.ready && !root.model.saving
                    onTapped: root.model.setColor(swatch.index)
                }
            }
        }
    }
    Column {
        width: parent.width
        spacing: 6
        Text {
            text: "Profile statistics"
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
        Row {
            spacing: 8
            Repeater {
                model: [[false, "Korvel analytics"], [true, "TikTok analytics"]]
                delegate: Rectangle {
                    id: choice
                    required property var modelData
                    objectName: modelData[0] ? "profile-stats-tiktok" : "profile-stats-korvel"
                    readonly property bool chosen: root.ready && root.model.tiktokStats === modelData[0]
                    width: choiceText.implicitWidth + 24
                    height: 34
                    radius: 17
                    color: chosen ? "#E7E0F8" : "transparent"
                    border.color: chosen ? KorvelTheme.primary : KorvelTheme.outlineVariant
                    Text {
                        id: choiceText
                        anchors.centerIn: parent
                        text: choice.modelData[1]
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 13
                    }
                    TapHandler {
                        enabled: root.ready && !root.model.saving
                        onTapped: root.model.setTiktokStats(choice.modelData[0])
                    }
                }
            }
        }
        Text {
            width: parent.width
            text: "TikTok uses your saved account stats."
            wrapMode: Text.Wrap
            maximumLineCount: 2
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
        }
    }
    KorvelProfileButton {
        objectName: "edit-profile-link"
        text: "\u21bb  " + (root.ready ? root.model.linkLabel : "")
        active: root.ready && !root.model.saving
        onClicked: root.model.link()
    }
    Text {
        objectName: "edit-profile-error"
        textFormat: Text.PlainText
        visible: text !== ""
        width: parent.width
        text: root.ready ? root.model.error : ""
        wrapMode: Text.Wrap
        color: KorvelTheme.schemeError
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
    }
    Row {
        anchors.right: parent.right
        spacing: 8
        KorvelProfileButton {
            objectName: "edit-profile-cancel"
            text: "Cancel"
            active: root.ready && !root.model.saving
            onClicked: root.model.cancel()
        }
        KorvelProfileButton {
            objectName: "edit-profile-save"
            filled: true
            text: root.ready ? root.model.saveLabel : "Save"
            active: root.ready && root.model.canSave
            onClicked: root.model.save()
        }
    }
}
