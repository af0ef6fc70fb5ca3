pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The wide creator header (900 and wider): name, handle and "Creator · On this device" beside
// the ringed avatar, three equal statistics columns, the bio and the shortcuts.
Column {
    id: root
    property var profile: null
    readonly property var header: profile !== null ? profile.header : ({})
    readonly property bool actions: header.actions === true
    spacing: 16

    Item {
        width: root.width
        height: Math.max(76, names.implicitHeight)
        Column {
            id: names
            width: parent.width - 96
            spacing: 4
            Row {
                spacing: 8
                Text {
                    objectName: "profile-name"
                    textFormat: Text.PlainText
                    width: Math.min(implicitWidth, names.width - 30)
                    text: root.header.name !== undefined ? root.header.name : ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 28
                    font.weight: Font.Bold
                }
                Rectangle {
                    visible: root.header.verified === true
                    y: 8
                    width: 20
                    height: 20
                    radius: 10
                    color: "#20D5EC"
                    Text { anchors.centerIn: parent; text: "\u2713"; color: "white"; font.pixelSize: 13; font.weight: Font.Bold }
                }
            }
            Text {
                textFormat: Text.PlainText
                text: root.header.handleLine !== undefined ? root.header.handleLine : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
            }
            Text {
                textFormat: Text.PlainText
                text: root.header.creatorLine !== undefined ? root.header.creatorLine : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
        }
        Rectangle {
            objectName: "profile-avatar"
            anchors.right: parent.right
            width: 76
            height: 76
            radius: 38
            color: "transparent"
            border.width: 1.5
            border.color: KorvelTheme.primary
            Accessible.role: Accessible.Button
            Accessible.name: root.header.avatarLabel !== undefined ? root.header.avatarLabel : ""
            Rectangle {
                anchors.centerIn: parent
                width: 68
                height: 68
                radius: 34
                clip: true
                color: root.header.avatarColor !== undefined ? root.header.avatarColor : KorvelTheme.primary
                Text {
                    visible: picture.status !== Image.Ready
                    anchors.centerIn: parent
                    text: root.header.monogram !== undefined ? root.header.monogram : ""
                    color: "white"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 24
                    font.weight: Font.Bold
                }
                Image {
                    id: picture
                    anchors.fill: parent
                    source: root.header.avatarSource !== undefined ? root.header.avatarSource : ""
                    fillMode: Image.PreserveAspectCrop
                    onStatusChanged: if (status === Image.Error && root.profile !== null) root.profile.avatarFailed()
                }
            }
            TapHandler {
                enabled: root.actions
                onTapped: root.profile.editProfile()
            }
        }
    }
    Row {
        width: root.width
        Repeater {
            model: root.header.stats !== undefined ? root.header.stats : []
            delegate: Column {
                id: stat
                required property var modelData
                width: root.width / 3
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.accessible
                Text {
                    objectName: stat.modelData.key
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: stat.modelData.value
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 24
                    font.weight: Font.Black
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: stat.modelData.label
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 12
                }
            }
        }
    }
    Text {
        textFormat: Text.PlainText
        visible: text !== ""
        width: root.width
        text: root.header.bio !== undefined ? root.header.bio : ""
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        color: KorvelTheme.onSurface
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 14
    }
    CreatorProfileShortcuts {
        width: root.width
        height: 36
        buttons: root.header.shortcuts !== undefined ? root.header.shortcuts : []
        onActivated: key => {
            if (key === "edit") root.profile.editProfile()
            else if (key === "photos") root.profile.openPhotos()
            else if (key === "exports") root.profile.openExports()
            else if (key === "share") root.profile.share()
        }
    }
}
