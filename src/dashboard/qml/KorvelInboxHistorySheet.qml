pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// One row's full history in a bottom sheet: its header, every activity with its step or export
// button, and "Open slideshow". `history` is a KorvelInboxHistory; the sheet opens at 0.68 of the
// window's height and drags between 0.35 and 0.94.
Rectangle {
    id: root
    property var history: null
    property string scope: ""
    property real fraction: 0.68
    readonly property bool ready: history !== null
    color: Qt.rgba(0, 0, 0, 0.4)
    MouseArea {
        anchors.fill: parent
        onClicked: root.history.close()
    }

    Rectangle {
        id: panel
        objectName: "inbox-history"
        width: Math.min(parent.width, 720)
        x: (parent.width - width) / 2
        height: parent.height * root.fraction
        y: parent.height - height
        radius: 28
        color: "white"
        MouseArea { anchors.fill: parent }
        // Square bottom corners: the sheet meets the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 28
            color: parent.color
        }

        Item {
            id: handleArea
            width: parent.width
            height: 24
            Rectangle {
                anchors.centerIn: parent
                width: 36
                height: 4
                radius: 2
                color: "#D8D0DF"
            }
            DragHandler {
                target: null
                yAxis.enabled: true
                xAxis.enabled: false
                property real start: 0
                onActiveChanged: if (active) start = root.fraction
                onTranslationChanged: root.fraction = Math.max(0.35, Math.min(0.94, start - translation.y / root.height))
            }
        }

        Item {
            id: header
            y: handleArea.height
            x: 20
            width: parent.width - 40
            height: Math.max(54, titleColumn.implicitHeight)
            KorvelInboxLeading {
                id: leading
                width: 46
                height: 54
                icon: root.ready ? root.history.leading.icon || "" : ""
                projectId: root.ready ? root.history.leading.projectId || "" : ""
                slide: root.ready ? root.history.leading.slide || "" : ""
                scope: root.scope
            }
            Column {
                id: titleColumn
                x: leading.width + 12
                width: parent.width - x - closeButton.width - 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 3
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.ready ? root.history.name : ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.Bold
                }
                Text {
                    objectName: "inbox-history-count"
                    textFormat: Text.PlainText
                    text: root.ready ? root.history.countLine : ""
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                }
            }
            Rectangle {
                id: closeButton
                objectName: "inbox-history-close"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 20
                color: closeTap.pressed ? "#EEE8F0" : "transparent"
                Accessible.role: Accessible.Button
                Accessible.name: "Close activity"
                KorvelInboxIcon {
                    anchors.centerIn: parent
                    name: "close_rounded"
                    ink: KorvelTheme.onSurfaceVariant
                }
                TapHandler {
                    id: closeTap
                    onTapped: root.history.close()
                }
            }
        }
        Rectangle {
            id: divider
            y: header.y + header.height + 12
            width: parent.width
            height: 1
            color: "#E8E2DA"
        }

        Flickable {
            id: entries
            y: divider.y + 1
            width: parent.width
            height: (openButton.visible ? openButton.y - 12 : panel.height) - y
            contentHeight: entryColumn.implicitHeight + 16
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: entryColumn
                x: 20
                y: 12
                width: entries.width - 40
                spacing: 14
                Repeater {
                    model: root.ready ? root.history.entries : []
                    delegate: Row {
                        id: entry
                        required property var modelData
                        required property int index
                        objectName: modelData.key
                        width: entryColumn.width
                        spacing: 12
                        Rectangle {
                            width: 34
                            height: 34
                            radius: 17
                            color: "#F2EDFD"
                            KorvelInboxIcon {
                                anchors.centerIn: parent
                                width: 17
                                height: 17
                                name: entry.modelData.icon
                                ink: entry.modelData.attention ? "#A1433C" : "#6A45E8"
                            }
                        }
                        Column {
                            width: parent.width - 34 - 12 - timeLabel.width - 12
                            spacing: 4
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                text: entry.modelData.title
                                wrapMode: Text.Wrap
                                color: KorvelTheme.onSurface
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            Text {
                                textFormat: Text.PlainText
                                visible: text !== ""
                                width: parent.width
                                text: entry.modelData.detail
                                wrapMode: Text.Wrap
                                color: KorvelTheme.onSurfaceVariant
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 12
                            }
                            Row {
                                spacing: 8
                                Repeater {
                                    model: [entry.modelData.action, entry.modelData.exportAction ? "View export" : ""]
                                    delegate: Rectangle {
                                        id: action
                                        required property var modelData
                                        visible: modelData !== ""
                                        objectName: entry.modelData.key + (modelData === "View export" ? "-export" : "-open")
                                        height: 32
                                        width: actionText.implicitWidth + 40
                                        radius: 16
                                        color: actionTap.pressed ? "#E7E0F8" : "#F2EDFD"
                                        Accessible.role: Accessible.Button
                                        Accessible.name: modelData
                                        Row {
                                            anchors.centerIn: parent
                                            spacing: 6
                                            Text {
                                                id: actionText
                                                textFormat: Text.PlainText
                                                text: action.modelData
                                                color: "#6A45E8"
                                                font.family: KorvelTheme.fontFamily
                                                font.pixelSize: 13
                                                font.weight: Font.DemiBold
                                            }
                                            KorvelInboxIcon {
                                                anchors.verticalCenter: parent.verticalCenter
                                                width: 14
                                                height: 14
                                                name: action.modelData === "View export" ? "download_done_rounded" : "arrow_forward_rounded"
                                                ink: "#6A45E8"
                                            }
                                        }
                                        TapHandler {
                                            id: actionTap
                                            onTapped: root.history.choose(entry.index)
                                        }
                                    }
                                }
                            }
                        }
                        Text {
                            id: timeLabel
                            textFormat: Text.PlainText
                            text: entry.modelData.time
                            color: KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }

        Rectangle {
            id: openButton
            objectName: "inbox-open-slideshow"
            visible: root.ready && root.history.showOpenSlideshow
            x: 20
            width: parent.width - 40
            height: 52
            y: panel.height - height - 20
            radius: 18
            color: "#6A45E8"
            Accessible.role: Accessible.Button
            Accessible.name: "Open slideshow"
            Row {
                anchors.centerIn: parent
                spacing: 8
                Text {
                    textFormat: Text.PlainText
                    text: "Open slideshow"
                    color: "white"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                KorvelInboxIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    name: "arrow_forward_rounded"
                    ink: "white"
                }
            }
            TapHandler { onTapped: root.history.openSlideshow() }
        }
    }
}
