pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// One saved export: its name, a strip of its photos and what can be done with it.
Rectangle {
    id: root
    property var model: null
    color: Qt.rgba(0, 0, 0, 0.45)
    MouseArea {
        anchors.fill: parent
        onClicked: root.model.close()
    }

    Rectangle {
        width: Math.min(parent.width, 640)
        x: (parent.width - width) / 2
        height: column.implicitHeight + 40
        y: parent.height - height
        radius: 24
        color: KorvelTheme.surfaceContainerLowest
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            x: 20
            y: 12
            width: parent.width - 40
            spacing: 12
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 4
                radius: 2
                color: KorvelTheme.outlineVariant
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: root.model !== null ? root.model.name : ""
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            ListView {
                width: parent.width
                height: 210
                orientation: ListView.Horizontal
                spacing: 10
                clip: true
                // A photo that scrolls out is handed to the one that scrolls in: all it shows
                // follows its photo; kept aside it is hidden.
                reuseItems: true
                model: root.model !== null ? root.model.photos : []
                delegate: Rectangle {
                    id: entry
                    required property var modelData
                    ListView.onPooled: entry.visible = false
                    ListView.onReused: entry.visible = true
                    width: 118
                    height: 210
                    radius: 12
                    color: "#E7E0F8"
                    clip: true
                    SlideThumbnail {
                        anchors.fill: parent
                        visible: entry.modelData.slide !== ""
                        scope: root.model !== null ? root.model.scope : ""
                        projectId: entry.modelData.projectId
                        slide: entry.modelData.slide
                        thumbnailWidth: 1080
                        grid: true
                    }
                    FileThumbnail {
                        anchors.fill: parent
                        visible: entry.modelData.file !== ""
                        file: entry.modelData.file
                    }
                }
            }
            Text {
                objectName: "exportSheetNoFiles"
                visible: root.model !== null && !root.model.keepsFiles
                width: parent.width
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                text: root.model !== null ? root.model.noFilesNote : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
            KorvelDashboardButton {
                objectName: "exportSheetSave"
                visible: root.model !== null && root.model.keepsFiles
                width: parent.width
                filled: true
                text: "Save to folder"
                onClicked: root.model.choose("save")
            }
            KorvelDashboardButton {
                width: parent.width
                text: "Copy post text"
                onClicked: root.model.choose("copy")
            }
            KorvelDashboardButton {
                objectName: "exportSheetOpen"
                width: parent.width
                text: "Open slideshow"
                onClicked: root.model.choose("project")
            }
            KorvelDashboardButton {
                objectName: "exportSheetRemove"
                visible: root.model !== null && root.model.keepsFiles
                width: parent.width
                text: "Remove from export library"
                warning: true
                onClicked: root.model.choose("remove")
            }
        }
    }
}
