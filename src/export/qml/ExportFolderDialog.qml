import QtQuick
import QtQuick.Controls
import Korvel
// Delegates reach the outer items by id, which this Qt's linter cannot bind: those checks are off
// for this file.
// qmllint disable unqualified deferred-property-id

// The folder question of the export, drawn in the app's theme over the window: the path of the
// folder one is in, the folders inside it, and the confirm button that takes the folder one is in.
// `browser` is a FolderBrowser; `receiver` hears the answer (FolderDialogChooser).
Item {
    id: root
    property var receiver: null
    property var browser: null
    property string acceptLabel: "Choose this folder"
    property var parentWindow: null
    readonly property Popup dialog: popup

    function open() { popup.open() }
    function accept() {
        if (root.receiver !== null && root.browser !== null) root.receiver.chosen(root.browser.folder)
        popup.close()
    }
    function reject() {
        if (root.receiver !== null) root.receiver.cancelled()
        popup.close()
    }
    // Tab walks the rows in their order, each scrolled into view: the list makes only the rows
    // near the screen, so the focus chain alone never reaches a folder further down.
    function focusRow(index) {
        if (index < 0) {
            if (folders.headerItem !== null) {
                folders.positionViewAtBeginning()
                folders.headerItem.forceActiveFocus(Qt.TabFocusReason)
                return true
            }
            index = 0
        }
        if (index >= folders.count) return false
        folders.positionViewAtIndex(index, ListView.Contain)
        const row = folders.itemAtIndex(index)
        if (row === null) return false
        row.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    Popup {
        id: popup
        objectName: "folderChooser"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(560, (parent ? parent.width : 560) - 32)
        height: Math.min(540, (parent ? parent.height : 540) - 32)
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

        contentItem: Item {
            // Presses anywhere on the dialog stay on it: nothing under it hears them.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
            }
            Text {
                id: title
                width: parent.width
                text: "Choose a folder for the images"
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 22
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }

            Flickable {
                id: pathRow
                anchors.top: title.bottom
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
                        model: root.browser !== null ? root.browser.crumbs : []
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
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    text: crumb.modelData.name
                                    color: KorvelTheme.onSurface
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 14
                                    font.weight: Font.Medium
                                }
                                // A mouse area takes the press, so nothing under the dialog hears it.
                                MouseArea {
                                    id: crumbArea
                                    anchors.fill: parent
                                    onClicked: if (root.browser !== null) root.browser.goTo(crumb.modelData.path)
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
                anchors.bottom: buttons.top
                anchors.bottomMargin: 16
                width: parent.width
                radius: 16
                color: KorvelTheme.surfaceContainerLow
                border.color: KorvelTheme.outlineVariant
                clip: true

                ListView {
                    id: folders
                    objectName: "folderChooserList"
                    anchors.fill: parent
                    anchors.margins: 6
                    boundsBehavior: Flickable.StopAtBounds
                    model: root.browser !== null ? root.browser.subfolders : []
                    header: root.browser !== null && root.browser.canGoUp ? upRow : null
                    // A row that scrolls out is handed to the folder that scrolls in; kept aside it
                    // is hidden, so that nothing finds or presses the folder it showed.
                    reuseItems: true
                    delegate: FolderRow {
                        id: folderRow
                        required property string modelData
                        required property int index
                        ListView.onPooled: folderRow.visible = false
                        ListView.onReused: folderRow.visible = true
                        width: folders.width
                        label: modelData
                        onActivated: if (root.browser !== null) root.browser.enter(modelData)
                        Keys.onTabPressed: if (!root.focusRow(index + 1)) cancelButton.forceActiveFocus(Qt.TabFocusReason)
                        Keys.onBacktabPressed: (event) => { event.accepted = index > 0 || folders.headerItem !== null ? root.focusRow(index - 1) : false }
                    }
                }
                Component {
                    id: upRow
                    FolderRow {
                        objectName: "folderChooserUp"
                        width: folders.width
                        label: "Up to the folder above"
                        up: true
                        onActivated: if (root.browser !== null) root.browser.up()
                        Keys.onTabPressed: if (!root.focusRow(0)) cancelButton.forceActiveFocus(Qt.TabFocusReason)
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    width: parent.width - 48
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: root.browser !== null ? root.browser.emptyText : ""
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                }
            }

            Row {
                id: buttons
                anchors.bottom: parent.bottom
                anchors.right: parent.right
                spacing: 12
                KorvelPlainButton {
                    id: cancelButton
                    objectName: "folderChooserCancel"
                    text: "Cancel"
                    onClicked: root.reject()
                    Keys.onBacktabPressed: (event) => { event.accepted = root.focusRow(folders.count - 1) || root.focusRow(-1) }
                }
                KorvelPlainButton {
                    objectName: "folderChooserAccept"
                    text: root.acceptLabel
                    filled: true
                    onClicked: root.accept()
                    Keys.onTabPressed: (event) => { event.accepted = root.focusRow(-1) }
                }
            }
        }
    }

    // One row of the list: a drawn folder (or an up arrow) and its name.
    component FolderRow: Rectangle {
        id: row
        property string label: ""
        property bool up: false
        signal activated()
        height: 44
        radius: 12
        color: rowArea.pressed ? KorvelTheme.surfaceContainerHigh
                               : rowArea.containsMouse ? KorvelTheme.surfaceContainer : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: label
        activeFocusOnTab: true
        Keys.onReturnPressed: row.activated()
        Keys.onEnterPressed: row.activated()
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
            textFormat: Text.PlainText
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
