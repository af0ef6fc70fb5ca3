pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The badge's quick status: where work runs, whether a connection needs attention, the note,
// and "Refresh now" beside (or, below 400 pixels, under) "All settings".
Item {
    id: root
    property var badge: null
    readonly property bool attention: badge !== null && badge.attention
    readonly property bool sideBySide: panel.width >= 400
    readonly property string label: badge !== null ? badge.label : ""

    objectName: "connectionQuickStatus"
    Rectangle { anchors.fill: parent; color: Qt.rgba(0.1, 0.07, 0.16, 0.32) }
    MouseArea { anchors.fill: parent }

    Rectangle {
        id: panel
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 680)
        height: Math.min(parent.height - 40, content.implicitHeight + 24)
        radius: 24
        color: "#FFFBF8"
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 24; color: parent.color }
        Flickable {
            anchors.fill: parent
            contentHeight: content.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: content
                width: panel.width
                spacing: 14
                KorvelSheetHeader {
                    width: parent.width
                    title: root.badge !== null ? root.badge.sheetTitle : ""
                    subtitle: root.badge !== null ? root.badge.sheetSubtitle : ""
                    closable: true
                    onCloseRequested: if (root.badge !== null) root.badge.closeSheetNow()
                }
                KorvelCard {
                    x: 20
                    width: parent.width - 40
                    Column {
                        width: parent.width
                        spacing: 10
                        Row {
                            spacing: 8
                            KorvelStatusPill { label: "Processor routing"; tone: "primary"; icon: "sync" }
                            KorvelStatusPill { label: root.attention ? "Attention" : "Online"; tone: root.attention ? "warning" : "success" }
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: root.badge !== null ? root.badge.message : ""
                            wrapMode: Text.Wrap
                            color: "#3A3541"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 14
                            lineHeight: 1.3
                        }
                        Row {
                            visible: root.badge !== null && root.badge.note.length > 0
                            spacing: 8
                            KorvelNavIcon { width: 16; height: 16; name: "sync"; ink: "#635E57" }
                            Text {
                                textFormat: Text.PlainText
                                text: root.badge !== null ? root.badge.note : ""
                                color: "#635E57"
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 13
                            }
                        }
                        Row {
                            spacing: 8
                            KorvelGlyph { width: 16; height: 16; name: root.attention ? "warning" : "check_circle"; ink: root.attention ? "#B86B11" : "#188656" }
                            Text {
                                textFormat: Text.PlainText
                                width: content.width - 100
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                text: root.badge !== null ? root.badge.sheetStatus : ""
                                color: root.attention ? "#B86B11" : "#188656"
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                }
                Grid {
                    id: buttons
                    x: 20
                    width: parent.width - 40
                    columns: root.sideBySide ? 2 : 1
                    spacing: 10
                    // Narrow sheets stack "All settings" first.
                    layoutDirection: Qt.LeftToRight
                    Repeater {
                        model: root.sideBySide ? ["refresh", "settings"] : ["settings", "refresh"]
                        delegate: Rectangle {
                            id: button
                            required property string modelData
                            readonly property bool refresh: modelData === "refresh"
                            readonly property bool busy: refresh && root.badge !== null && root.badge.refreshing
                            objectName: refresh ? "refreshNow" : "allSettings"
                            width: root.sideBySide ? (buttons.width - 10) / 2 : buttons.width
                            height: 48
                            radius: 16
                            color: refresh ? "white" : "#6A45E8"
                            border.width: refresh ? 1 : 0
                            border.color: "#D9D3CC"
                            opacity: busy ? 0.6 : 1
                            Row {
                                anchors.centerIn: parent
                                spacing: 8
                                LoadingSpinner { visible: button.busy; width: 16; height: 16; anchors.verticalCenter: parent.verticalCenter }
                                KorvelNavIcon {
                                    visible: !button.busy
                                    width: 18; height: 18
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: button.refresh ? "refresh" : "tune"
                                    ink: button.refresh ? "#2B2733" : "white"
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: button.refresh ? (button.busy ? "Checking…" : "Refresh now") : "All settings"
                                    color: button.refresh ? "#2B2733" : "white"
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 14
                                    font.weight: Font.Bold
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                enabled: !button.busy
                                onClicked: {
                                    if (root.badge === null) return
                                    if (button.refresh) root.badge.refreshNow()
                                    else root.badge.allSettings()
                                }
                            }
                        }
                    }
                }
                Item { width: 1; height: 8 }
            }
        }
    }
}
