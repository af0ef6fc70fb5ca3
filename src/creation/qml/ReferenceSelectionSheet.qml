pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The reference photos sheet of an open project: 88 % of the window's height over a dimmed page
// that a tap does not close; the header, the count, the identity card, "Add from device", the
// error, the tiles, and below the scrolling part the billing note and "Save & check references".
// Its state (`sheet`) decides everything; while it is busy nothing closes it.
Item {
    id: root
    property var sheet: null
    readonly property bool busy: root.sheet !== null && root.sheet.busy
    objectName: "referenceSelectionSheet"

    Rectangle { anchors.fill: parent; color: Qt.rgba(0.1, 0.07, 0.16, 0.32) }
    MouseArea { anchors.fill: parent; Accessible.name: "Dismiss"; Accessible.role: Accessible.Button }

    Rectangle {
        id: panel
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 680)
        height: parent.height * 0.88
        radius: 24
        color: "#FFFBF8"
        // Square bottom corners: the sheet meets the window's edge.
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 24; color: parent.color }
        MouseArea { anchors.fill: parent }

        KorvelSheetHeader {
            id: header
            width: parent.width
            title: "Product reference photos"
            closable: true
            enabled: !root.busy
            onCloseRequested: if (root.sheet !== null) root.sheet.close()
        }
        Flickable {
            id: scroller
            objectName: "referenceScroller"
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
                    objectName: "referenceCount"
                    text: root.sheet !== null ? root.sheet.countLine : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: KorvelTheme.onSurface
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Keep useful listing views or add your own photos of this exact product and variant. Gemini checks them before use. Existing slideshow photos and edits stay saved."
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    lineHeight: 1.25
                    color: KorvelTheme.onSurfaceVariant
                }
                Rectangle {
                    width: parent.width
                    height: 96
                    radius: 14
                    color: "#F5F0FB"
                    border.color: "#E4DAF5"
                    Accessible.name: "Product identity, always included"
                    KorvelPhotoView {
                        id: identity
                        x: 8; y: 8
                        width: 64; height: 80
                        radius: 8
                        clip: true
                        scope: root.sheet !== null ? root.sheet.photoScope : ""
                        path: root.sheet !== null ? root.sheet.anchor : ""
                    }
                    Column {
                        anchors.left: identity.right
                        anchors.leftMargin: 14
                        anchors.right: lock.left
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        Text { text: "Product identity"; font.family: KorvelTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
                        Text { text: "Always included"; font.family: KorvelTheme.fontFamily; font.pixelSize: 12; color: KorvelTheme.onSurfaceVariant }
                    }
                    // A lock: the identity photo cannot be unticked.
                    Item {
                        id: lock
                        anchors.right: parent.right
                        anchors.rightMargin: 18
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18; height: 22
                        Rectangle { x: 4; y: 0; width: 10; height: 13; radius: 5; color: "transparent"; border.width: 2; border.color: KorvelTheme.primary }
                        Rectangle { x: 0; y: 9; width: 18; height: 13; radius: 3; color: KorvelTheme.primary }
                    }
                }
                KorvelPlainButton {
                    objectName: "addFromDevice"
                    text: root.sheet !== null ? root.sheet.addLabel : "Add from device"
                    enabled: root.sheet !== null && root.sheet.canAdd
                    onClicked: if (root.sheet !== null) root.sheet.addFromDevice()
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "referenceError"
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: root.sheet !== null ? root.sheet.error : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: KorvelTheme.schemeError
                }
                Grid {
                    id: grid
                    objectName: "referenceTiles"
                    width: parent.width
                    columns: root.sheet !== null ? root.sheet.columns(width) : 3
                    spacing: 10
                    readonly property real tileWidth: (width - spacing * (columns - 1)) / columns
                    Repeater {
                        model: root.sheet !== null ? root.sheet.options : []
                        delegate: Rectangle {
                            id: tile
                            required property int index
                            required property var modelData
                            readonly property bool ticked: modelData.selected === true
                            objectName: "referenceTile" + index
                            width: grid.tileWidth
                            height: root.sheet !== null ? root.sheet.tileHeight(width) : width / 0.82
                            radius: 12
                            color: "#F5F2EE"
                            border.width: tile.ticked ? 2 : 1
                            border.color: tile.ticked ? KorvelTheme.primary : KorvelTheme.outlineVariant
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: tile.modelData.name
                            Accessible.checkable: true
                            Accessible.checked: tile.ticked
                            KorvelPhotoView {
                                anchors.fill: parent
                                anchors.margins: tile.border.width
                                radius: 10
                                clip: true
                                scope: root.sheet !== null ? root.sheet.photoScope : ""
                                path: tile.modelData.source
                            }
                            // Mirrors the state only; the tile takes the tap.
                            Rectangle {
                                anchors.top: parent.top
                                anchors.right: parent.right
                                anchors.margins: 4
                                width: 22; height: 22
                                radius: 6
                                color: tile.ticked ? KorvelTheme.primary : "#F2FFFFFF"
                                border.width: tile.ticked ? 0 : 1.5
                                border.color: KorvelTheme.outline
                                Text {
                                    anchors.centerIn: parent
                                    visible: tile.ticked
                                    text: "\u2713"
                                    font.pixelSize: 14
                                    font.weight: Font.Bold
                                    color: KorvelTheme.onPrimary
                                }
                            }
                            activeFocusOnTab: !root.busy || activeFocus
                            Keys.onReturnPressed: if (root.sheet !== null) root.sheet.toggle(tile.index)
                            Keys.onEnterPressed: if (root.sheet !== null) root.sheet.toggle(tile.index)
                            Keys.onSpacePressed: if (root.sheet !== null) root.sheet.toggle(tile.index)
                            TapHandler {
                                enabled: !root.busy
                                onTapped: if (root.sheet !== null) root.sheet.toggle(tile.index)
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
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Saving a changed selection requires one billed AI reference check. It does not generate new photos."
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
                color: KorvelTheme.onSurfaceVariant
            }
            KorvelPlainButton {
                objectName: "saveReferences"
                width: parent.width
                text: "Save & check references"
                filled: true
                enabled: !root.busy
                onClicked: if (root.sheet !== null) root.sheet.save()
            }
        }
    }
}
