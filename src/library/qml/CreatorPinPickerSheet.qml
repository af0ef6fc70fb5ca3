pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The sheet in which the pinned slideshows are chosen: title and close, the line, the search
// field, one row per matching slideshow with its check, and "Save pins (n)". Everything shown and
// every decision is the CreatorPinPicker's.
Rectangle {
    id: root
    property var model: null
    property string scope: ""
    readonly property bool ready: model !== null

    color: Qt.rgba(0, 0, 0, 0.45)
    MouseArea { anchors.fill: parent; onClicked: if (root.ready) root.model.close() }

    Rectangle {
        id: sheet
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(parent.height * 0.78, 720)
        radius: 26
        color: "#F8F6FC"
        MouseArea { anchors.fill: parent }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 40
            height: 4
            radius: 2
            color: KorvelTheme.outlineVariant
        }
        Column {
            id: top
            x: 20
            y: 24
            width: parent.width - 40
            spacing: 8
            Item {
                width: parent.width
                height: title.implicitHeight
                Text {
                    id: title
                    textFormat: Text.PlainText
                    width: parent.width - 40
                    text: root.ready ? root.model.title : ""
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "pin-picker-close"
                    anchors.right: parent.right
                    text: "\u2715"
                    color: KorvelTheme.onSurfaceVariant
                    font.pixelSize: 18
                    Accessible.role: Accessible.Button
                    Accessible.name: "Close"
                    TapHandler { onTapped: root.model.close() }
                }
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: root.ready ? root.model.line : ""
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
            Rectangle {
                width: parent.width
                height: 40
                radius: 12
                color: "white"
                border.color: KorvelTheme.outlineVariant
                TextInput {
                    id: search
                    objectName: "pin-picker-search"
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    verticalAlignment: TextInput.AlignVCenter
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    color: KorvelTheme.onSurface
                    onTextEdited: root.model.setSearch(text)
                }
                Text {
                    visible: search.text === ""
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    text: root.ready ? root.model.searchHint : ""
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                }
            }
            Text {
                textFormat: Text.PlainText
                visible: text !== ""
                width: parent.width
                text: root.ready ? root.model.notice : ""
                wrapMode: Text.Wrap
                color: KorvelTheme.schemeError
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
            }
        }
        ListView {
            id: list
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: top.bottom
            anchors.bottom: saveButton.top
            anchors.margins: 20
            clip: true
            spacing: 10
            model: root.ready ? root.model.rows : []
            delegate: Item {
                id: row
                required property var modelData
                objectName: "pin-picker-row-" + modelData.origin
                width: list.width
                height: 56
                Rectangle {
                    id: coverBox
                    width: 48
                    height: 48
                    y: 4
                    radius: 10
                    clip: true
                    color: "#EEE8FC"
                    SlideCoverThumbnail {
                        anchors.fill: parent
                        visible: row.modelData.cover.project !== undefined
                        scope: row.modelData.cover.scope !== undefined ? row.modelData.cover.scope : root.scope
                        project: row.modelData.cover.project !== undefined ? row.modelData.cover.project : ""
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    x: 60
                    width: parent.width - 60 - 36
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.name
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24
                    height: 24
                    radius: 12
                    color: row.modelData.selected ? KorvelTheme.primary : "transparent"
                    border.width: row.modelData.selected ? 0 : 2
                    border.color: KorvelTheme.outlineVariant
                    Text {
                        visible: row.modelData.selected
                        anchors.centerIn: parent
                        text: "\u2713"
                        color: "white"
                        font.pixelSize: 14
                        font.weight: Font.Bold
                    }
                }
                TapHandler { onTapped: root.model.toggle(row.modelData.origin) }
            }
        }
        Text {
            textFormat: Text.PlainText
            visible: root.ready && root.model.emptyText !== ""
            anchors.centerIn: list
            text: root.ready ? root.model.emptyText : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
        }
        Rectangle {
            id: saveButton
            objectName: "pin-picker-save"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 20
            height: 48
            radius: 24
            color: KorvelTheme.primary
            Accessible.role: Accessible.Button
            Accessible.name: saveText.text
            Text {
                id: saveText
                anchors.centerIn: parent
                text: root.ready ? root.model.saveLabel : ""
                color: KorvelTheme.onPrimary
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
            }
            TapHandler { onTapped: root.model.save() }
        }
    }
}
