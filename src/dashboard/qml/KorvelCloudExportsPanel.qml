pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The account exports panel (a CloudExportsPanel) and, over it, the details sheet of the export
// opened from it. Titles and post texts come from the server: plain text only.
Item {
    id: root
    property var panel: null
    property bool locked: false
    property real bottomClearance: 0
    readonly property var details: panel !== null ? panel.details : null

    onVisibleChanged: if (visible && panel !== null) panel.appear()
    onPanelChanged: if (visible && panel !== null) panel.appear()
    Component.onCompleted: if (visible && panel !== null) panel.appear()

    component Small: Text {
        textFormat: Text.PlainText
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
    }

    // A share mark: three dots joined by two lines.
    component ShareMark: Canvas {
        id: mark
        property color ink: KorvelTheme.primary
        implicitWidth: 24
        implicitHeight: 24
        onInkChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = Math.min(width, height) / 24
            ctx.scale(s, s)
            ctx.strokeStyle = mark.ink
            ctx.fillStyle = mark.ink
            ctx.lineWidth = 2
            ctx.beginPath(); ctx.moveTo(17, 6); ctx.lineTo(7, 12); ctx.lineTo(17, 18); ctx.stroke()
            for (const p of [[18, 5], [6, 12], [18, 19]]) {
                ctx.beginPath(); ctx.arc(p[0], p[1], 3, 0, Math.PI * 2); ctx.fill()
            }
        }
    }

    Column {
        id: header
        width: parent.width
        spacing: 8
        Row {
            width: parent.width
            Text {
                objectName: "cloudExportsTitle"
                textFormat: Text.PlainText
                width: parent.width - refresh.width
                anchors.verticalCenter: parent.verticalCenter
                text: root.panel !== null ? root.panel.title : ""
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            ToolButton {
                id: refresh
                objectName: "cloudExportsRefresh"
                text: "\u21bb"
                font.pixelSize: 20
                enabled: !root.locked
                ToolTip.visible: hovered
                ToolTip.text: root.panel !== null ? root.panel.refreshTip : ""
                onClicked: root.panel.refresh()
            }
        }
        Small {
            objectName: "cloudExportsError"
            width: parent.width
            wrapMode: Text.Wrap
            visible: text !== ""
            color: KorvelTheme.error
            text: root.panel !== null ? root.panel.error : ""
        }
        Small {
            objectName: "cloudExportsEmpty"
            width: parent.width
            wrapMode: Text.Wrap
            visible: text !== ""
            topPadding: 24
            horizontalAlignment: Text.AlignHCenter
            text: root.panel !== null ? root.panel.emptyLine : ""
        }
    }

    // A column of rows and "Load more exports" under them, scrolled as one (a list view's footer
    // cannot be made from a bound component).
    Flickable {
        id: list
        objectName: "cloudExportList"
        y: header.height + 8
        width: parent.width
        height: parent.height - y
        clip: true
        contentHeight: rows.height + root.bottomClearance + 12
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: rows
            width: list.width
            spacing: 12
            Repeater {
                model: root.panel !== null ? root.panel.rows : []
                delegate: KorvelCard {
                    id: card
                    required property var modelData
                    objectName: modelData.key
                    width: list.width
                    height: 76
                    spacing: 12
                    tappable: !root.locked
                    onTapped: root.panel.open(modelData.id)
                    Row {
                        spacing: 12
                        ShareMark {
                            width: 24
                            height: 24
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Column {
                            width: list.width - 24 - 12 - 24 - 24 - 24
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 4
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                text: card.modelData.title
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: KorvelTheme.onSurface
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 15
                                font.weight: Font.Bold
                            }
                            Small { width: parent.width; elide: Text.ElideRight; text: card.modelData.subtitle }
                        }
                        Small { anchors.verticalCenter: parent.verticalCenter; text: "\u203a"; font.pixelSize: 22 }
                    }
                }
            }
            Item {
                width: list.width
                height: more.visible ? more.height + 16 : 0
                KorvelDashboardButton {
                    id: more
                    objectName: "cloudExportsLoadMore"
                    y: 12
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.panel !== null && root.panel.loadMoreShown
                    enabled: !root.locked
                    text: root.panel !== null ? root.panel.loadMoreLabel : ""
                    onClicked: root.panel.loadMore()
                }
            }
        }
    }

    // The details sheet: over the whole page the panel sits in (dialogs opened from it come above),
    // dismissed by a tap outside it or by dragging its handle down.
    Rectangle {
        id: scrim
        objectName: "cloudExportSheet"
        parent: root.parent !== null ? root.parent : root
        z: 10
        anchors.fill: parent
        visible: root.details !== null
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea {
            anchors.fill: parent
            onClicked: root.panel.closeDetails()
        }
        Rectangle {
            id: sheetBox
            // How far the handle has pulled the sheet down.
            property real pulled: 0
            width: Math.min(parent.width, 640)
            x: (parent.width - width) / 2
            height: Math.min(parent.height, sheet.implicitHeight + 40)
            y: parent.height - height + pulled
            radius: 24
            color: KorvelTheme.surfaceContainerLowest
            MouseArea { anchors.fill: parent }
            Column {
                id: sheet
                x: 20
                y: 12
                width: parent.width - 40
                spacing: 12
                readonly property var d: root.details
                Item {
                    objectName: "cloudExportHandle"
                    width: parent.width
                    height: 16
                    Rectangle {
                        anchors.centerIn: parent
                        width: 40
                        height: 4
                        radius: 2
                        color: KorvelTheme.outlineVariant
                    }
                    DragHandler {
                        target: null
                        xAxis.enabled: false
                        onTranslationChanged: sheetBox.pulled = Math.max(0, translation.y)
                        onActiveChanged: {
                            if (active) return
                            if (sheetBox.pulled > Math.min(120, sheetBox.height / 4)) root.panel.closeDetails()
                            sheetBox.pulled = 0
                        }
                    }
                }
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: sheet.d !== null && sheet.d.loading
                    running: visible
                }
                Small {
                    objectName: "cloudExportFailure"
                    width: parent.width
                    wrapMode: Text.Wrap
                    visible: text !== ""
                    text: sheet.d !== null ? sheet.d.failure : ""
                }
                Text {
                    objectName: "cloudExportHeading"
                    textFormat: Text.PlainText
                    width: parent.width
                    visible: text !== ""
                    text: sheet.d !== null ? sheet.d.heading : ""
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                Small {
                    objectName: "cloudExportLine"
                    visible: text !== ""
                    text: sheet.d !== null ? sheet.d.line : ""
                }
                Flickable {
                    objectName: "cloudExportStrip"
                    width: parent.width
                    height: 200
                    visible: sheet.d !== null && sheet.d.available
                    contentWidth: strip.width
                    contentHeight: height
                    flickableDirection: Flickable.HorizontalFlick
                    clip: true
                    Row {
                        id: strip
                        spacing: 8
                        Repeater {
                            model: sheet.d !== null ? sheet.d.thumbnails : []
                            delegate: Rectangle {
                                id: thumb
                                required property var modelData
                                required property int index
                                width: 114
                                height: 200
                                radius: 9
                                color: "#E7E0F8"
                                clip: true
                                Accessible.name: modelData.label
                                Component.onCompleted: sheet.d.requestThumbnail(index)
                                Image {
                                    anchors.fill: parent
                                    visible: thumb.modelData.state === "ready"
                                    source: thumb.modelData.source
                                    fillMode: Image.PreserveAspectFit
                                }
                                BusyIndicator {
                                    anchors.centerIn: parent
                                    visible: thumb.modelData.state === "loading"
                                    running: visible
                                }
                                Small {
                                    anchors.centerIn: parent
                                    visible: thumb.modelData.state === "failed"
                                    text: "\u26a0"
                                    font.pixelSize: 28
                                }
                            }
                        }
                    }
                }
                Small {
                    objectName: "cloudExportUnavailable"
                    width: parent.width
                    wrapMode: Text.Wrap
                    visible: sheet.d !== null && !sheet.d.loading && sheet.d.failure === "" && !sheet.d.available
                    text: sheet.d !== null ? sheet.d.unavailableLine : ""
                }
                KorvelDashboardButton {
                    objectName: "cloudExportSave"
                    width: parent.width
                    filled: true
                    visible: sheet.d !== null && sheet.d.available
                    enabled: sheet.d !== null && !sheet.d.busy
                    text: sheet.d !== null ? sheet.d.saveLabel : ""
                    onClicked: sheet.d.save()
                }
                KorvelDashboardButton {
                    objectName: "cloudExportCopy"
                    width: parent.width
                    visible: sheet.d !== null && !sheet.d.loading && sheet.d.failure === ""
                    text: sheet.d !== null ? sheet.d.copyLabel : ""
                    onClicked: sheet.d.copyPostText()
                }
                Small {
                    objectName: "cloudExportMessage"
                    width: parent.width
                    wrapMode: Text.Wrap
                    visible: text !== ""
                    text: sheet.d !== null ? sheet.d.message : ""
                }
            }
        }
    }
}
