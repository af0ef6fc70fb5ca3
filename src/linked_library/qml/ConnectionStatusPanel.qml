pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The "Processing" panel: `model` is a ConnectionStatusPanel. Processor names and issue texts come
// from servers and are plain text.
Rectangle {
    id: root
    property var model: null
    readonly property bool busy: model !== null && model.busy

    implicitHeight: column.implicitHeight + 32
    radius: 20
    color: KorvelTheme.surfaceContainerLowest
    border.color: KorvelTheme.outlineVariant

    component Line: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: KorvelTheme.onSurface
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 15
    }
    component InfoButton: Rectangle {
        id: info
        property string tip: ""
        signal clicked()
        width: 32
        height: 32
        radius: 16
        color: infoHover.hovered ? KorvelTheme.surfaceContainerHigh : "transparent"
        border.color: KorvelTheme.outline
        Accessible.role: Accessible.Button
        Accessible.name: tip
        Text {
            anchors.centerIn: parent
            text: "i"
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 15
            font.weight: Font.Bold
        }
        HoverHandler { id: infoHover }
        ToolTip.visible: infoHover.hovered
        ToolTip.text: tip
        TapHandler { onTapped: info.clicked() }
    }

    // One sheet for the three kinds: title, paragraphs and, for a processor, one button per row.
    Popup {
        id: sheet
        objectName: "processingSheet"
        property string title: ""
        property var paragraphs: []
        property var rows: []
        property string kind: ""
        parent: Overlay.overlay
        modal: true
        width: Math.min(560, (parent ? parent.width : 600) - 32)
        height: Math.min(sheetColumn.implicitHeight + 40, (parent ? parent.height : 800) * 0.82)
        x: ((parent ? parent.width : 600) - width) / 2
        y: (parent ? parent.height : 800) - height
        padding: 20
        background: Rectangle { radius: 24; color: KorvelTheme.surfaceContainerLowest }
        function show(title, paragraphs, rows, kind) {
            sheet.title = title
            sheet.paragraphs = paragraphs
            sheet.rows = rows
            sheet.kind = kind
            sheet.open()
        }
        Flickable {
            anchors.fill: parent
            contentHeight: sheetColumn.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: sheetColumn
                width: parent.width
                spacing: 12
                Item {
                    width: parent.width
                    height: 36
                    Line { anchors.verticalCenter: parent.verticalCenter; text: sheet.title; font.pixelSize: 19; font.weight: Font.Bold }
                    InfoButton {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        tip: "Close details"
                        onClicked: sheet.close()
                        Text { anchors.centerIn: parent; text: "\u00d7"; font.pixelSize: 18; color: KorvelTheme.onSurface }
                    }
                }
                Repeater {
                    model: sheet.paragraphs
                    Line { required property string modelData; width: sheetColumn.width; text: modelData; color: KorvelTheme.onSurfaceVariant }
                }
                Repeater {
                    model: sheet.rows
                    Column {
                        id: detailRow
                        required property var modelData
                        required property int index
                        width: sheetColumn.width
                        spacing: 6
                        Line { width: parent.width; text: detailRow.modelData.label; font.weight: Font.Bold }
                        Repeater {
                            model: detailRow.modelData.lines
                            Line { required property string modelData; width: detailRow.width; text: modelData; color: KorvelTheme.onSurfaceVariant }
                        }
                        KorvelPlainButton {
                            visible: detailRow.modelData.action.length > 0
                            text: detailRow.modelData.action
                            onClicked: {
                                const kind = sheet.kind
                                const at = detailRow.index
                                sheet.close()
                                if (root.model !== null) root.model.detailsAction(kind, at)
                            }
                        }
                    }
                }
            }
        }
    }

    Column {
        id: column
        x: 20
        y: 16
        width: root.width - 40
        spacing: 12

        Item {
            width: column.width
            height: 34
            Line { anchors.verticalCenter: parent.verticalCenter; text: "Processing"; font.pixelSize: 19; font.weight: Font.Bold }
            InfoButton {
                objectName: "processingInfo"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                tip: "Processing details"
                onClicked: sheet.show("Processing", root.model.processingSheet(), [], "")
            }
        }
        ComboBox {
            objectName: "processingPolicy"
            width: Math.min(column.width, 280)
            enabled: !root.busy
            model: ["Automatic", "NAS/PC only", "Local only"]
            currentIndex: root.model !== null ? root.model.policyIndex : 0
            onActivated: function(index) { if (root.model !== null) root.model.choosePolicy(index) }
        }
        Column {
            spacing: 2
            Line { objectName: "processingNext"; text: root.model !== null ? root.model.nextText : ""; font.weight: Font.DemiBold }
            Line {
                visible: root.model !== null && root.model.localNote
                text: "Keep the app open during local jobs."
                color: KorvelTheme.onSurfaceVariant
                font.pixelSize: 13
            }
        }
        Repeater {
            model: root.model !== null ? root.model.kinds : []
            Item {
                id: kindRow
                required property var modelData
                objectName: "processor-" + modelData.kind
                width: column.width
                height: Math.max(48, kindText.implicitHeight + 12)
                Rectangle {
                    id: kindIcon
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 12
                    color: kindRow.modelData.highlighted ? KorvelTheme.primaryContainer : KorvelTheme.surfaceContainerHigh
                    KorvelNavIcon {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        name: kindRow.modelData.kind === "nas" ? "server" : kindRow.modelData.kind === "mac" ? "laptop" : "devices"
                        ink: kindRow.modelData.highlighted ? KorvelTheme.primary : KorvelTheme.onSurfaceVariant
                    }
                }
                Column {
                    id: kindText
                    anchors.left: kindIcon.right
                    anchors.leftMargin: 12
                    anchors.right: kindAction.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Line { width: parent.width; text: kindRow.modelData.label; font.weight: Font.DemiBold }
                    Line {
                        width: parent.width
                        text: kindRow.modelData.status
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: KorvelTheme.onSurfaceVariant
                        font.pixelSize: 13
                    }
                }
                Row {
                    id: kindAction
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    KorvelPlainButton {
                        objectName: "processor-action-" + kindRow.modelData.kind
                        visible: kindRow.modelData.action.length > 0
                        text: kindRow.modelData.action
                        enabled: !root.busy
                        onClicked: root.model.rowAction(kindRow.modelData.kind)
                    }
                    InfoButton {
                        anchors.verticalCenter: parent.verticalCenter
                        tip: kindRow.modelData.detailsTooltip
                        onClicked: {
                            const details = root.model.details(kindRow.modelData.kind)
                            sheet.show(details.title, [], details.rows, kindRow.modelData.kind)
                        }
                    }
                }
            }
        }
        KorvelPlainButton {
            objectName: "connectionDiagnostics"
            text: "Connection diagnostics"
            onClicked: root.model.openDiagnostics()
        }
        Rectangle { width: column.width; height: 1; color: KorvelTheme.outlineVariant }
        Item {
            width: column.width
            height: Math.max(34, syncText.implicitHeight)
            Column {
                id: syncText
                anchors.left: parent.left
                anchors.right: syncInfo.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                Line { text: "Project sync"; font.weight: Font.DemiBold }
                Line {
                    width: parent.width
                    text: root.model !== null ? root.model.syncStatus : ""
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurfaceVariant
                    font.pixelSize: 13
                }
            }
            InfoButton {
                id: syncInfo
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                tip: "Sync details"
                onClicked: sheet.show("Project sync", root.model.syncSheet(), [], "")
            }
        }
        Item {
            width: column.width
            height: 44
            KorvelPlainButton {
                objectName: "processingRefresh"
                anchors.right: parent.right
                text: root.model !== null ? root.model.refreshText : "Refresh"
                enabled: !root.busy
                onClicked: root.model.refresh()
            }
            BusyIndicator {
                visible: root.busy
                running: root.busy
                width: 24
                height: 24
                anchors.verticalCenter: parent.verticalCenter
                x: parent.width - 160
            }
        }
        Line {
            visible: text.length > 0
            width: column.width
            text: root.model !== null ? root.model.message : ""
            color: KorvelTheme.error
        }
    }
}
