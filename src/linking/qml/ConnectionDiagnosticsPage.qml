pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// "Connection diagnostics": `model` is a ConnectionDiagnosticsPage. Every text of an event is plain
// text. `finished` closes the route.
Rectangle {
    id: root
    property var model: null
    signal finished()

    readonly property bool busy: model !== null && model.busy
    color: KorvelTheme.pageBackground

    component Line: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: KorvelTheme.onSurface
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 15
        lineHeight: 1.2
    }
    // An outlined button with a small drawn icon: "copy", "share" or none.
    component ActionButton: Rectangle {
        id: button
        property string text: ""
        property string icon: ""
        signal clicked()
        implicitWidth: row.implicitWidth + 32
        implicitHeight: 44
        radius: 22
        opacity: enabled ? 1 : 0.4
        color: "transparent"
        border.color: KorvelTheme.outline
        border.width: 1
        Accessible.role: Accessible.Button
        Accessible.name: text
        activeFocusOnTab: enabled
        Keys.onReturnPressed: button.clicked()
        Keys.onSpacePressed: button.clicked()
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            Item {
                visible: button.icon.length > 0
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                // Copy: two sheets, one over the other.
                Rectangle {
                    visible: button.icon === "copy"
                    x: 0; y: 4; width: 11; height: 12; radius: 2
                    color: "transparent"; border.color: KorvelTheme.primary; border.width: 1.5
                }
                Rectangle {
                    visible: button.icon === "copy"
                    x: 5; y: 0; width: 11; height: 12; radius: 2
                    color: KorvelTheme.pageBackground; border.color: KorvelTheme.primary; border.width: 1.5
                }
                // Share: a tray with an arrow leaving it.
                Rectangle {
                    visible: button.icon === "share"
                    x: 1; y: 7; width: 14; height: 9; radius: 2
                    color: "transparent"; border.color: KorvelTheme.primary; border.width: 1.5
                }
                Rectangle {
                    visible: button.icon === "share"
                    x: 4; y: 3; width: 8; height: 6
                    color: KorvelTheme.pageBackground
                }
                Rectangle {
                    visible: button.icon === "share"
                    x: 7.25; y: 0; width: 1.5; height: 11
                    color: KorvelTheme.primary
                }
                Rectangle {
                    visible: button.icon === "share"
                    x: 4.5; y: 2; width: 5; height: 1.5; rotation: -45
                    color: KorvelTheme.primary
                }
                Rectangle {
                    visible: button.icon === "share"
                    x: 6.5; y: 2; width: 5; height: 1.5; rotation: 45
                    color: KorvelTheme.primary
                }
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                color: KorvelTheme.primary
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
        }
        MouseArea { anchors.fill: parent; enabled: button.enabled; onClicked: button.clicked() }
    }

    Row {
        id: titleBar
        x: 12
        y: 12
        spacing: 8
        Item {
            objectName: "diagnosticsBack"
            width: 40
            height: 40
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            KorvelNavIcon {
                anchors.centerIn: parent
                width: 21
                height: 21
                name: "back"
                ink: KorvelTheme.onSurface
            }
            MouseArea {
                anchors.fill: parent
                onClicked: root.finished()
            }
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: root.model !== null ? root.model.title : ""
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
    }

    Flickable {
        anchors.fill: parent
        anchors.topMargin: titleBar.y + titleBar.height + 8
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: Math.max(24, (root.width - width) / 2)
            y: 16
            width: Math.min(640, root.width - 48)
            spacing: 14

            Line {
                width: column.width
                color: KorvelTheme.onSurfaceVariant
                text: root.model !== null ? root.model.intro : ""
            }
            Line {
                objectName: "diagnosticsSummary"
                width: column.width
                visible: text.length > 0
                font.weight: Font.DemiBold
                text: root.model !== null ? root.model.summary : ""
            }
            Flow {
                width: column.width
                spacing: 10
                ActionButton {
                    objectName: "diagnosticsCopy"
                    text: "Copy log"
                    icon: "copy"
                    enabled: !root.busy
                    onClicked: root.model.copyLog()
                }
                ActionButton {
                    objectName: "diagnosticsShare"
                    text: "Share log"
                    icon: "share"
                    enabled: !root.busy
                    onClicked: root.model.shareLog()
                }
                ActionButton {
                    objectName: "diagnosticsClear"
                    text: "Clear log"
                    enabled: !root.busy
                    onClicked: root.model.clearLog()
                }
            }
            Line {
                objectName: "diagnosticsMessage"
                width: column.width
                visible: text.length > 0
                color: KorvelTheme.onSurfaceVariant
                font.pixelSize: 14
                text: root.model !== null ? root.model.message : ""
            }
            Line {
                objectName: "diagnosticsHeading"
                width: column.width
                font.pixelSize: 17
                font.weight: Font.DemiBold
                text: root.model !== null ? root.model.heading : ""
            }
            Repeater {
                model: root.model !== null ? root.model.events : []
                delegate: Column {
                    id: row
                    required property var modelData
                    width: column.width
                    spacing: 2
                    Line { width: row.width; text: row.modelData.title; font.weight: Font.DemiBold; font.pixelSize: 14 }
                    Line {
                        width: row.width
                        text: row.modelData.details
                        color: KorvelTheme.onSurfaceVariant
                        font.pixelSize: 12
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                    Rectangle { width: row.width; height: 1; color: KorvelTheme.outlineVariant; opacity: 0.6 }
                }
            }
        }
    }
}
