pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The own-photo import sheet: 86 % of the window's height, at most 680 wide, over a dimmed page
// that a tap does not close. The header, the product and its option, the note, the error, the
// progress, the photo cards, and below the scrolling part "Add more photos", the retry note and
// the main button. Its state (`sheet`) decides everything; while it is busy nothing closes it.
Item {
    id: root
    property var sheet: null
    readonly property bool busy: root.sheet !== null && root.sheet.busy
    readonly property bool locked: root.sheet === null || root.sheet.locked
    objectName: "ownPhotoImportSheet"

    Rectangle { anchors.fill: parent; color: Qt.rgba(0.1, 0.07, 0.16, 0.32) }
    MouseArea { anchors.fill: parent; Accessible.name: "Dismiss"; Accessible.role: Accessible.Button }

    Rectangle {
        id: panel
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 680)
        height: parent.height * 0.86
        radius: 24
        color: "#FFFBF8"
        // Square bottom corners: the sheet meets the window's edge.
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 24; color: parent.color }
        MouseArea { anchors.fill: parent }

        Column {
            id: header
            width: parent.width
            topPadding: 8
            spacing: 8
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 38; height: 4; radius: 2; color: "#D9D3CC" }
            Item {
                width: header.width
                height: 40
                // A photo: a frame with a sun and a hill.
                Rectangle {
                    id: icon
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24; height: 20; radius: 4
                    color: "transparent"
                    border.width: 2
                    border.color: KorvelTheme.primary
                    Rectangle { x: 5; y: 4; width: 5; height: 5; radius: 2.5; color: KorvelTheme.primary }
                    Rectangle { x: 4; y: 11; width: 16; height: 5; radius: 2; color: KorvelTheme.primary }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.left: icon.right
                    anchors.leftMargin: 12
                    anchors.right: close.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Use my own photos"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 19
                    font.weight: Font.ExtraBold
                    color: KorvelTheme.onSurface
                    elide: Text.ElideRight
                }
                ToolButton {
                    id: close
                    objectName: "ownPhotosClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    text: "\u2715"
                    enabled: !root.busy
                    Accessible.name: "Close"
                    ToolTip.visible: hovered
                    ToolTip.text: "Close"
                    onClicked: if (root.sheet !== null) root.sheet.close()
                }
            }
            Rectangle { width: header.width; height: 1; color: "#EDE7E1" }
        }

        Flickable {
            id: scroller
            objectName: "ownPhotosScroller"
            KorvelScrollActivity.notifies: true
            anchors.top: header.bottom
            anchors.bottom: footer.top
            width: parent.width
            contentHeight: content.implicitHeight + 24
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: content
                x: 20
                y: 14
                width: scroller.width - 40
                spacing: 12
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.sheet !== null ? root.sheet.productTitle : ""
                    maximumLineCount: 2
                    wrapMode: Text.WordWrap
                    elide: Text.ElideRight
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: KorvelTheme.onSurface
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    visible: text.length > 0
                    text: root.sheet !== null ? root.sheet.variantLine : ""
                    wrapMode: Text.WordWrap
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: KorvelTheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Choose 1–20 photos, then set their order. Your full photo stays visible on a 9:16 canvas; wide photos use a soft background. No AI images are generated."
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    lineHeight: 1.25
                    color: KorvelTheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "ownPhotosError"
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: root.sheet !== null ? root.sheet.error : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: KorvelTheme.schemeError
                }
                Column {
                    width: parent.width
                    spacing: 6
                    visible: root.sheet !== null && root.sheet.progress.length > 0
                    // An indeterminate bar: a short stripe that sweeps the track.
                    Rectangle {
                        id: track
                        width: parent.width
                        height: 4
                        radius: 2
                        clip: true
                        color: "#E4DAF5"
                        Rectangle {
                            id: stripe
                            width: track.width * 0.3
                            height: track.height
                            radius: 2
                            color: KorvelTheme.primary
                            NumberAnimation on x {
                                from: -stripe.width
                                to: track.width
                                duration: 1200
                                loops: Animation.Infinite
                                running: track.visible
                            }
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "ownPhotosProgress"
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: root.sheet !== null ? root.sheet.progress : ""
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 13
                        color: KorvelTheme.onSurfaceVariant
                    }
                }
                KorvelPlainButton {
                    objectName: "selectPhotos"
                    visible: root.sheet !== null && root.sheet.showSelect
                    text: "Select photos"
                    enabled: !root.busy
                    onClicked: if (root.sheet !== null) root.sheet.select()
                }
                Column {
                    id: cards
                    objectName: "ownPhotoCards"
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: root.sheet !== null ? root.sheet.cards : []
                        delegate: Rectangle {
                            id: card
                            required property int index
                            required property var modelData
                            objectName: "ownPhotoCard" + index
                            width: cards.width
                            height: 90
                            radius: 14
                            color: "#F5F2EE"
                            border.color: KorvelTheme.outlineVariant
                            Accessible.name: card.modelData.label
                            Image {
                                id: thumb
                                x: 10
                                anchors.verticalCenter: parent.verticalCenter
                                width: 42; height: 74
                                sourceSize.width: 120
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                                source: card.modelData.source
                            }
                            Text {
                                textFormat: Text.PlainText
                                anchors.left: thumb.right
                                anchors.leftMargin: 14
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.modelData.label
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: KorvelTheme.onSurface
                            }
                            Row {
                                anchors.right: handle.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 6
                                ToolButton {
                                    objectName: "moveEarlier" + card.index
                                    visible: card.index > 0
                                    enabled: card.modelData.canMoveEarlier
                                    text: "\u2191"
                                    Accessible.name: "Move earlier"
                                    ToolTip.visible: hovered
                                    ToolTip.text: "Move earlier"
                                    onClicked: if (root.sheet !== null) root.sheet.moveEarlier(card.index)
                                }
                                ToolButton {
                                    objectName: "removePhoto" + card.index
                                    enabled: card.modelData.canRemove
                                    text: "\u2715"
                                    Accessible.name: "Remove photo"
                                    ToolTip.visible: hovered
                                    ToolTip.text: "Remove photo"
                                    onClicked: if (root.sheet !== null) root.sheet.remove(card.index)
                                }
                            }
                            // Dragged up or down by whole cards, then dropped at that place.
                            Item {
                                id: handle
                                anchors.right: parent.right
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                width: 28; height: 40
                                visible: card.modelData.draggable
                                Accessible.name: "Drag to reorder"
                                Column {
                                    anchors.centerIn: parent
                                    spacing: 4
                                    Repeater {
                                        model: 3
                                        delegate: Rectangle { width: 16; height: 2; radius: 1; color: KorvelTheme.outline }
                                    }
                                }
                                DragHandler {
                                    id: drag
                                    target: null
                                    yAxis.enabled: true
                                    xAxis.enabled: false
                                    onActiveChanged: {
                                        if (active || root.sheet === null) return
                                        const steps = Math.round(drag.activeTranslation.y / (card.height + cards.spacing))
                                        const to = Math.max(0, Math.min(card.index + steps, root.sheet.cards.length - 1))
                                        if (to !== card.index) root.sheet.move(card.index, to)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        Column {
            id: footer
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            x: 20
            width: parent.width - 40
            spacing: 10
            Rectangle { width: parent.width; height: 1; color: "#EDE7E1" }
            KorvelPlainButton {
                objectName: "addMorePhotos"
                visible: root.sheet !== null && root.sheet.showAddMore
                width: parent.width
                text: "Add more photos"
                enabled: root.sheet !== null && root.sheet.canAddMore
                onClicked: if (root.sheet !== null) root.sheet.select()
            }
            Text {
                textFormat: Text.PlainText
                objectName: "retryNote"
                visible: root.sheet !== null && root.sheet.showSubmittedNote
                width: parent.width
                wrapMode: Text.WordWrap
                text: "This saved import keeps its exact photos and order while you retry."
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
                color: KorvelTheme.onSurfaceVariant
            }
            KorvelPlainButton {
                objectName: "useOwnPhotos"
                width: parent.width
                text: root.sheet !== null ? root.sheet.mainLabel : "Use 0 photos"
                filled: true
                enabled: root.sheet !== null && root.sheet.canSubmit
                onClicked: if (root.sheet !== null) root.sheet.useOrRetry()
            }
        }
    }
}
