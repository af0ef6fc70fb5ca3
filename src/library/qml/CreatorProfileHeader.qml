pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The compact creator header: name with the verified mark, the handle line and the statistics on
// the left, the round avatar on the right, then the bio and the shortcuts. `header` is the map of
// its texts; `columns` ({gap, widths}) and `avatarSize` come from the view model's layout.
Column {
    id: root
    property var header: ({})
    property var columns: ({ gap: 14, widths: [] })
    property real avatarSize: 98
    readonly property bool actions: header.actions === true
    signal avatarTapped()
    signal avatarHeld()
    signal shortcut(string key)
    signal avatarError()
    spacing: 12

    Item {
        width: root.width
        height: Math.max(avatar.height, info.implicitHeight)
        Column {
            id: info
            width: parent.width - avatar.width - 16
            spacing: 4
            Row {
                width: parent.width
                spacing: 6
                Text {
                    id: nameText
                    objectName: "profile-name"
                    textFormat: Text.PlainText
                    width: Math.min(implicitWidth, parent.width - (mark.visible ? mark.width + 6 : 0))
                    text: root.header.name !== undefined ? root.header.name : ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 22
                    font.weight: Font.Bold
                }
                Rectangle {
                    id: mark
                    objectName: "profile-verified"
                    visible: root.header.verified === true
                    y: 5
                    width: 18
                    height: 18
                    radius: 9
                    color: "#20D5EC"
                    Text {
                        anchors.centerIn: parent
                        text: "\u2713"
                        color: "white"
                        font.pixelSize: 12
                        font.weight: Font.Bold
                    }
                }
            }
            Text {
                objectName: "profile-handle"
                textFormat: Text.PlainText
                width: parent.width
                text: root.header.handleLine !== undefined ? root.header.handleLine : ""
                elide: Text.ElideRight
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
            }
            Row {
                spacing: root.columns.gap !== undefined ? root.columns.gap : 14
                topPadding: 6
                Repeater {
                    model: root.header.stats !== undefined ? root.header.stats : []
                    delegate: Column {
                        id: stat
                        required property var modelData
                        required property int index
                        width: root.columns.widths !== undefined && index < root.columns.widths.length
                               ? root.columns.widths[index] : implicitWidth
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.accessible
                        Text {
                            objectName: stat.modelData.key
                            textFormat: Text.PlainText
                            width: parent.width
                            text: stat.modelData.value
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 8
                            color: KorvelTheme.onSurface
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 23
                            font.weight: Font.Black
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: stat.modelData.label
                            elide: Text.ElideRight
                            color: KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }
        Rectangle {
            id: avatar
            objectName: "profile-avatar"
            anchors.right: parent.right
            width: root.avatarSize
            height: root.avatarSize
            radius: width / 2
            color: root.header.avatarColor !== undefined ? root.header.avatarColor : KorvelTheme.primary
            clip: true
            Accessible.role: Accessible.Button
            Accessible.name: root.header.avatarLabel !== undefined ? root.header.avatarLabel : ""
            Text {
                visible: picture.status !== Image.Ready
                anchors.centerIn: parent
                text: root.header.monogram !== undefined ? root.header.monogram : ""
                color: "white"
                font.family: KorvelTheme.fontFamily
                font.pixelSize: avatar.width * 0.34
                font.weight: Font.Bold
            }
            Image {
                id: picture
                anchors.fill: parent
                source: root.header.avatarSource !== undefined ? root.header.avatarSource : ""
                fillMode: Image.PreserveAspectCrop
                onStatusChanged: if (status === Image.Error) root.avatarError()
            }
            TapHandler {
                enabled: root.actions
                onTapped: root.avatarTapped()
                onLongPressed: root.avatarHeld()
            }
        }
    }
    Text {
        objectName: "profile-bio"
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
        onActivated: key => root.shortcut(key)
    }
}
