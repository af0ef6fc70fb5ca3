import QtQuick
import QtQuick.Controls
import Korvel
// Delegates reach the outer items by id, which this Qt's linter cannot bind: those checks are off
// for this file.
// qmllint disable unqualified deferred-property-id

// The photo question of both photo sheets, drawn in the app's theme over the window: the path of
// the folder one is in, its folders, its photos as tiles that a click picks (numbered in the order
// they were picked), and the button that adds the picks. `browser` is a PhotoFileBrowser;
// `receiver` hears the answer (PhotoFileDialogChooser). Esc cancels, Enter adds.
Item {
    id: root
    property var receiver: null
    property var browser: null
    property string title: "Choose photos"
    property var parentWindow: null
    readonly property Popup dialog: popup
    readonly property var place: root.browser !== null ? root.browser.place : null

    function open() { popup.open() }
    function accept() {
        if (root.browser === null || root.browser.pickedCount === 0) return
        if (root.receiver !== null) root.receiver.chosen()
        popup.close()
    }
    function reject() {
        if (root.receiver !== null) root.receiver.cancelled()
        popup.close()
    }

    Popup {
        id: popup
        objectName: "photoChooser"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(860, (parent ? parent.width : 860) - 32)
        height: Math.min(680, (parent ? parent.height : 680) - 32)
        modal: true
        focus: true
        padding: 24
        closePolicy: Popup.CloseOnEscape
        onClosed: if (root.receiver !== null && root.receiver.asking()) root.receiver.cancelled()

        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

        background: Rectangle {
            radius: 24
            color: KorvelTheme.surfaceContainerLowest
            border.color: KorvelTheme.outlineVariant
        }

        contentItem: FocusScope {
            focus: true
            Keys.onReturnPressed: root.accept()
            Keys.onEnterPressed: root.accept()

            // Presses anywhere on the dialog stay on it: nothing under it hears them.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
            }
            Text {
                id: heading
                width: parent.width
                text: root.title
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 22
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }

            Flickable {
                id: pathRow
                anchors.top: heading.bottom
                anchors.topMargin: 12
                width: parent.width
                height: 36
                contentWidth: crumbRow.implicitWidth
                clip: true
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                onContentWidthChanged: contentX = Math.max(0, contentWidth - width)

                Row {
                    id: crumbRow
                    height: parent.height
                    spacing: 2
                    Repeater {
                        model: root.place !== null ? root.place.crumbs : []
                        delegate: Row {
                            id: crumb
                            required property var modelData
                            required property int index
                            height: crumbRow.height
                            spacing: 2
                            Text {
                                visible: crumb.index > 0
                                anchors.verticalCenter: parent.verticalCenter
                                text: "\u203a"
                                color: KorvelTheme.onSurfaceVariant
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 16
                            }
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: crumbLabel.implicitWidth + 16
                                height: 30
                                radius: 15
                                color: crumbArea.pressed ? KorvelTheme.surfaceContainerHigh : "transparent"
                                Text {
                                    id: crumbLabel
                                    anchors.centerIn: parent
                                    text: crumb.modelData.name
                                    color: KorvelTheme.onSurface
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 14
                                    font.weight: Font.Medium
                                }
                                MouseArea {
                                    id: crumbArea
                                    anchors.fill: parent
                                    onClicked: if (root.place !== null) root.place.goTo(crumb.modelData.path)
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                id: listFrame
                anchors.top: pathRow.bottom
                anchors.topMargin: 8
                anchors.bottom: footer.top
                anchors.bottomMargin: 16
                width: parent.width
                radius: 16
                color: KorvelTheme.surfaceContainerLow
                border.color: KorvelTheme.outlineVariant
                clip: true

                // Its tiles are kept and handed the photos that scroll in: a tile follows its
                // place alone.
                KorvelReusedGrid {
                    id: grid
                    objectName: "photoChooserGrid"
                    // A tile shows hover from where the pointer stands: one made a turn after its
                    // slot, under a still pointer, would show none.
                    budgetMs: 0
                    anchors.fill: parent
                    anchors.margins: 10
                    columns: Math.max(2, Math.floor(width / 150))
                    cellWidth: Math.floor(width / columns)
                    cellHeight: cellWidth + 26
                    boundsBehavior: Flickable.StopAtBounds
                    items: root.browser !== null ? root.browser.photos : []
                    // Another folder shows from its top; a pick keeps the place.
                    readonly property string folder: root.place !== null ? root.place.folder : ""
                    onFolderChanged: positionViewAtBeginning()
                    ScrollBar.vertical: ScrollBar {}
                    header: Column {
                        width: grid.width
                        spacing: 2
                        bottomPadding: 8
                        FolderRow {
                            objectName: "photoChooserUp"
                            visible: root.place !== null && root.place.canGoUp
                            width: parent.width
                            label: "Up to the folder above"
                            up: true
                            onActivated: if (root.place !== null) root.place.up()
                        }
                        Repeater {
                            model: root.place !== null ? root.place.subfolders : []
                            delegate: FolderRow {
                                required property string modelData
                                objectName: "photoChooserFolder-" + modelData
                                width: parent.width
                                label: modelData
                                onActivated: if (root.place !== null) root.place.enter(modelData)
                            }
                        }
                        Text {
                            visible: text !== ""
                            width: parent.width
                            topPadding: 16
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: root.browser !== null ? root.browser.emptyText : ""
                            color: KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 14
                        }
                    }
                    cell: Item {
                        id: cell
                        property int cellIndex: -1
                        readonly property var modelData: cellIndex >= 0 && cellIndex < grid.itemCount ? grid.items[cellIndex] : ({})
                        readonly property string path: cell.modelData.path ?? ""
                        // A tile handed another photo where it stands (another folder of as many
                        // rows) gives its focus back to the grid, as one scrolled away loses it
                        // when it hides: the focus never passes to another photo.
                        onPathChanged: if (tile.activeFocus) tile.focus = false
                        property alias tile: tile
                        function focusCell(index) {
                            const next = grid.cellAt(index)
                            if (next === null) return false
                            next.tile.forceActiveFocus(Qt.TabFocusReason)
                            return true
                        }
                        Rectangle {
                            id: tile
                            objectName: cell.path !== "" ? "photoChooserPhoto-" + cell.modelData.name : ""
                            anchors.fill: parent
                            anchors.margins: 5
                            radius: 12
                            color: cell.cellIndex === grid.hoveredIndex && tile.contains(tile.mapFromItem(grid.contentItem, grid.hoveredAt))
                                   ? KorvelTheme.surfaceContainer : "transparent"
                            border.width: cell.modelData.picked ? 3 : (tile.activeFocus ? 2 : 0)
                            border.color: cell.modelData.picked ? KorvelTheme.primary : KorvelTheme.outline
                            activeFocusOnTab: true
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: cell.modelData.name ?? ""
                            Accessible.checked: cell.modelData.picked ?? false
                            Keys.onSpacePressed: if (root.browser !== null) root.browser.toggle(cell.path)
                            // Tab goes on to the next photo, as the grid's rows may stand in
                            // another order once reused.
                            Keys.onTabPressed: (event) => { event.accepted = cell.focusCell(cell.cellIndex + 1) }
                            Keys.onBacktabPressed: (event) => { event.accepted = cell.focusCell(cell.cellIndex - 1) }

                            Rectangle {
                                id: picture
                                // The photo whose tile was seen with the grid not moving fast:
                                // one passed in a fast scroll is never read.
                                property string seen: ""
                                x: 6
                                y: 6
                                width: parent.width - 12
                                height: width
                                radius: 8
                                clip: true
                                color: KorvelTheme.surfaceContainerHigh
                                KorvelOnPreviewPaint {
                                    anchors.fill: parent
                                    value: cell.path
                                    onPainted: picture.seen = cell.path
                                }
                                Image {
                                    anchors.fill: parent
                                    source: picture.seen !== "" && picture.seen === cell.path ? (cell.modelData.url ?? "") : ""
                                    sourceSize.width: 240
                                    sourceSize.height: 240
                                    fillMode: Image.PreserveAspectCrop
                                    asynchronous: true
                                    cache: false
                                }
                            }
                            Text {
                                anchors.top: picture.bottom
                                anchors.topMargin: 4
                                x: 6
                                width: parent.width - 12
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideMiddle
                                text: cell.modelData.name ?? ""
                                color: KorvelTheme.onSurface
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 12
                            }
                            // The pick's place in the order.
                            Rectangle {
                                visible: cell.modelData.picked === true
                                x: parent.width - width - 10
                                y: 10
                                width: 26
                                height: 26
                                radius: 13
                                color: KorvelTheme.primary
                                border.color: "white"
                                border.width: 2
                                Text {
                                    anchors.centerIn: parent
                                    text: String(cell.modelData.number ?? 0)
                                    color: KorvelTheme.onPrimary
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 12
                                    font.weight: Font.Bold
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: if (root.browser !== null) root.browser.toggle(cell.path)
                            }
                        }
                    }
                }
            }

            Item {
                id: footer
                anchors.bottom: parent.bottom
                width: parent.width
                height: 44
                Text {
                    objectName: "photoChooserPicked"
                    anchors.left: parent.left
                    anchors.right: buttons.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    elide: Text.ElideRight
                    text: root.browser !== null ? root.browser.pickedLine : ""
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                }
                Row {
                    id: buttons
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    KorvelPlainButton {
                        objectName: "photoChooserCancel"
                        text: "Cancel"
                        onClicked: root.reject()
                    }
                    KorvelPlainButton {
                        objectName: "photoChooserAccept"
                        text: root.browser !== null ? root.browser.acceptLabel : "Add photos"
                        filled: true
                        enabled: root.browser !== null && root.browser.pickedCount > 0
                        onClicked: root.accept()
                    }
                }
            }
        }
    }

    // One folder row: a drawn folder (or an up arrow) and its name.
    component FolderRow: Rectangle {
        id: row
        property string label: ""
        property bool up: false
        signal activated()
        height: 40
        radius: 12
        color: rowArea.pressed ? KorvelTheme.surfaceContainerHigh
                               : rowArea.containsMouse ? KorvelTheme.surfaceContainer : "transparent"
        border.width: row.activeFocus ? 2 : 0
        border.color: KorvelTheme.outline
        Accessible.role: Accessible.Button
        Accessible.name: label
        activeFocusOnTab: true
        Keys.onReturnPressed: (event) => { row.activated(); event.accepted = true }
        Keys.onEnterPressed: (event) => { row.activated(); event.accepted = true }
        Keys.onSpacePressed: row.activated()

        Item {
            id: glyph
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 18
            Rectangle {
                visible: !row.up
                x: 0; y: 0; width: 10; height: 6; radius: 2
                color: KorvelTheme.primary
            }
            Rectangle {
                visible: !row.up
                y: 3; width: parent.width; height: parent.height - 3; radius: 3
                color: KorvelTheme.primary
            }
            Text {
                visible: row.up
                anchors.centerIn: parent
                text: "\u2191"
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 18
            }
        }
        Text {
            anchors.left: glyph.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            elide: Text.ElideRight
            color: row.up ? KorvelTheme.onSurfaceVariant : KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 15
        }
        MouseArea {
            id: rowArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: row.activated()
        }
    }
}
