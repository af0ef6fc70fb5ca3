pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The connection sheet: the server card, one card per signed-in device (or the explanation when
// there are none) and "Refresh connection". Its close control closes the route it stands in.
Rectangle {
    id: root
    property var status: null
    implicitHeight: column.height + 40
    radius: 28
    color: "#fff8f4"
    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 28; color: parent.color }
    Component.onCompleted: if (status !== null) status.opened()

    Column {
        id: column
        x: 20
        y: 12
        width: root.width - 40
        spacing: 12

        KorvelSheetHeader {
            width: column.width
            title: root.status !== null ? root.status.title : ""
            subtitle: root.status !== null ? root.status.subtitle : ""
            closable: true
            onCloseRequested: if (root.status !== null) root.status.closeSheet()
        }
        KorvelCard {
            width: column.width
            Row {
                spacing: 14
                Rectangle {
                    width: 44; height: 44; radius: 14
                    color: root.status !== null && root.status.online ? "#dcf5e4" : "#fdf0d5"
                    Text {
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: root.status !== null && root.status.online ? "\u2601\u2713" : "\u2601\u2715"
                        font.pixelSize: 15
                        color: root.status !== null && root.status.online ? "#1b7a43" : "#a15c00"
                    }
                }
                Column {
                    width: column.width - 100
                    spacing: 4
                    Text {
                        textFormat: Text.PlainText
                        objectName: "serverLine"
                        text: root.status !== null ? root.status.serverLine : ""
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: "#1d1b20"
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: root.status !== null ? root.status.serverNote : ""
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 13
                        color: "#6b6572"
                    }
                }
            }
        }
        Repeater {
            model: root.status !== null ? root.status.devices : []
            delegate: KorvelCard {
                id: device
                required property var modelData
                width: column.width
                Row {
                    spacing: 14
                    Text { text: "\u25a3"; font.pixelSize: 24; color: KorvelTheme.accent; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        width: column.width - 170
                        Text { textFormat: Text.PlainText; text: device.modelData.name; font.family: KorvelTheme.fontFamily; font.pixelSize: 15; font.weight: Font.DemiBold; color: "#1d1b20" }
                        Text { textFormat: Text.PlainText; text: device.modelData.line; font.family: KorvelTheme.fontFamily; font.pixelSize: 13; color: "#6b6572" }
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 58; height: 24; radius: 12
                        color: "#dcf5e4"
                        Text { textFormat: Text.PlainText; anchors.centerIn: parent; text: device.modelData.pill; font.pixelSize: 12; font.weight: Font.DemiBold; color: "#1b7a43" }
                    }
                }
            }
        }
        Rectangle {
            visible: root.status !== null && root.status.noDevicesNote.length > 0
            width: column.width
            height: note.height + 28
            radius: 18
            color: Qt.rgba(KorvelTheme.accent.r, KorvelTheme.accent.g, KorvelTheme.accent.b, 0.14)
            Text {
                id: note
                textFormat: Text.PlainText
                x: 14; y: 14
                width: parent.width - 28
                wrapMode: Text.Wrap
                text: root.status !== null ? root.status.noDevicesNote : ""
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
                color: "#1d1b20"
            }
        }
        Text {
            objectName: "checkedLine"
            textFormat: Text.PlainText
            visible: text.length > 0
            width: column.width
            wrapMode: Text.Wrap
            text: root.status !== null ? root.status.checkedLine : ""
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            color: "#6b6572"
        }
        Button {
            objectName: "refreshConnection"
            visible: root.status !== null && root.status.canRefresh
            enabled: root.status !== null && !root.status.refreshing
            width: column.width
            height: 48
            text: "\u21bb  " + (root.status !== null ? root.status.refreshLabel : "Refresh connection")
            flat: false
            onClicked: if (root.status !== null) root.status.refreshConnection()
        }
    }
}
