import QtQuick
import QtQuick.Controls
import Korvel

// A collapsible titled card of the review: a lavender icon tile and the title on a row at least
// 58 high; opening shows the children under it, inset 14. It starts collapsed; with a storage and
// a key its open state survives rebuilds.
Column {
    id: root
    property string title: ""
    property string icon: ""
    property string sectionKey: ""
    property string subtitle: ""
    property KorvelPageStorage storage: null
    property bool open: storage !== null && sectionKey.length > 0 ? storage.readOpen(sectionKey, false) : false
    default property alias content: body.data
    spacing: 0

    function setOpen(value) {
        open = value
        if (storage !== null && sectionKey.length > 0) storage.writeOpen(sectionKey, value)
    }

    KorvelCard {
        width: root.width
        height: header.height + (root.open ? body.childrenRect.height + 14 : 0)
        spacing: 0
        radius: 20
        borderWidth: 1

        Item {
            id: header
            objectName: "reviewSectionHeader"
            width: root.width
            height: Math.max(58, titleText.implicitHeight + 8)
            Accessible.role: Accessible.Button
            Accessible.name: root.title
            Accessible.onPressAction: root.setOpen(!root.open)
            Rectangle {
                id: tile
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                radius: 12
                color: "#EEE8FB"
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    text: root.icon
                    color: KorvelTheme.accent
                    font.pixelSize: 19
                }
            }
            Column {
                id: titleText
                anchors.left: tile.right
                anchors.leftMargin: 12
                anchors.right: chevron.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.title
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    visible: root.subtitle.length > 0
                    text: root.subtitle
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 12
                }
            }
            Text {
                id: chevron
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: "\u203a"
                rotation: root.open ? 270 : 90
                font.pixelSize: 22
                color: KorvelTheme.onSurfaceVariant
            }
            activeFocusOnTab: true
            Keys.onReturnPressed: root.setOpen(!root.open)
            Keys.onEnterPressed: root.setOpen(!root.open)
            Keys.onSpacePressed: root.setOpen(!root.open)
            TapHandler { onTapped: root.setOpen(!root.open) }
        }
        Item {
            id: body
            objectName: "reviewSectionBody"
            visible: root.open
            x: 14
            y: header.height
            width: root.width - 28
            height: childrenRect.height
        }
    }
    Item { width: 1; height: 12 }
}
