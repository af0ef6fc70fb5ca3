pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "Create your batch": at most 760 wide and 91 % of the window high, over a dimmed page that a
// tap does not close. The header, the links card, a card per product row, the shared photo
// settings, the notice, the summary and the queue button. `sheet` (a BatchComposer) decides
// everything; while it submits nothing closes it.
Item {
    id: root
    property var sheet: null
    readonly property bool ready: root.sheet !== null
    objectName: "batchComposerSheet"

    Rectangle { anchors.fill: parent; color: Qt.rgba(0.1, 0.07, 0.16, 0.32) }
    MouseArea { anchors.fill: parent; Accessible.name: "Dismiss"; Accessible.role: Accessible.Button }

    Rectangle {
        id: panel
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 760)
        height: parent.height * 0.91
        radius: 24
        color: "#FFFBF8"
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 24; color: parent.color }
        MouseArea { anchors.fill: parent }

        Column {
            id: header
            width: parent.width
            topPadding: 8
            spacing: 6
            Rectangle { anchors.horizontalCenter: parent.horizontalCenter; width: 38; height: 4; radius: 2; color: "#D9D3CC" }
            Item {
                width: header.width
                height: 52
                Column {
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.right: close.left
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        text: "Create your batch"
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 19
                        font.weight: Font.ExtraBold
                        color: KorvelTheme.onSurface
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: "One link. Several stories."
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 13
                        color: KorvelTheme.onSurfaceVariant
                    }
                }
                ToolButton {
                    id: close
                    objectName: "batchComposerClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    text: "\u2715"
                    enabled: root.ready && root.sheet.closable
                    Accessible.name: "Close"
                    ToolTip.visible: hovered
                    ToolTip.text: "Close"
                    onClicked: if (root.ready) root.sheet.close()
                }
            }
            Rectangle { width: header.width; height: 1; color: "#EDE7E1" }
        }

        Flickable {
            id: scroller
            objectName: "batchComposerScroller"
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
                    text: "One link. Several stories."
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: KorvelTheme.onSurface
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Add one product per line, then choose how many slideshows to create."
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: KorvelTheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "batchLockedNote"
                    visible: root.ready && root.sheet.locked
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "This authorized batch is saved. Continue it with the same request IDs; settings are locked to prevent duplicate projects."
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: KorvelTheme.primary
                }

                // The links and the load button.
                KorvelCard {
                    width: parent.width
                    height: linksColumn.implicitHeight + 32
                    Column {
                        id: linksColumn
                        width: parent.width
                        spacing: 10
                        Text {
                            textFormat: Text.PlainText
                            text: "TikTok Shop links"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                            color: KorvelTheme.onSurface
                        }
                        TextArea {
                            id: linksField
                            objectName: "batch-links"
                            width: parent.width
                            height: Math.max(96, implicitHeight)
                            wrapMode: TextEdit.WrapAnywhere
                            placeholderText: "Paste product links, one per line"
                            enabled: root.ready && root.sheet.canLoad
                            text: root.ready ? root.sheet.links : ""
                            onTextChanged: if (root.ready && text !== root.sheet.links) root.sheet.setLinks(text)
                        }
                        Row {
                            spacing: 10
                            LoadingSpinner {
                                visible: root.ready && root.sheet.loading
                                anchors.verticalCenter: parent.verticalCenter
                                width: 18
                                height: 18
                            }
                            KorvelPlainButton {
                                objectName: "batch-load-products"
                                text: root.ready ? root.sheet.loadLabel : "Load products"
                                enabled: root.ready && root.sheet.canLoad
                                onClicked: if (root.ready) root.sheet.loadProducts()
                            }
                        }
                    }
                }

                // One card per product row.
                Repeater {
                    model: root.ready ? root.sheet.rows : []
                    delegate: KorvelCard {
                        id: rowCard
                        required property int index
                        required property var modelData
                        objectName: "batch-row-" + index
                        width: content.width
                        height: rowColumn.implicitHeight + 32
                        Column {
                            id: rowColumn
                            width: parent.width
                            spacing: 8
                            Item {
                                width: parent.width
                                height: Math.max(rowImage.visible ? 66 : 0, titleColumn.implicitHeight, 36)
                                Rectangle {
                                    id: rowImage
                                    visible: rowCard.modelData.image !== ""
                                    width: 52
                                    height: 66
                                    radius: 8
                                    color: "#F1ECE6"
                                    clip: true
                                    // The option's picture, read like every product photo of the library.
                                    KorvelPhotoView {
                                        anchors.fill: parent
                                        fillMode: Image.PreserveAspectCrop
                                        scope: root.ready ? root.sheet.photoScope : ""
                                        path: rowCard.modelData.image
                                    }
                                }
                                Column {
                                    id: titleColumn
                                    x: rowImage.visible ? 64 : 0
                                    width: parent.width - x - 44
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 2
                                    Text {
                                        textFormat: Text.PlainText
                                        width: parent.width
                                        text: rowCard.modelData.title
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
                                        visible: text !== ""
                                        width: parent.width
                                        text: rowCard.modelData.url
                                        elide: Text.ElideMiddle
                                        font.family: KorvelTheme.fontFamily
                                        font.pixelSize: 12
                                        color: KorvelTheme.onSurfaceVariant
                                    }
                                    Row {
                                        visible: rowCard.modelData.state !== ""
                                        spacing: 6
                                        LoadingSpinner {
                                            visible: rowCard.modelData.loading
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: 14
                                            height: 14
                                        }
                                        Text {
                                            textFormat: Text.PlainText
                                            objectName: "batch-state-" + rowCard.index
                                            text: rowCard.modelData.state
                                            font.family: KorvelTheme.fontFamily
                                            font.pixelSize: 12
                                            font.italic: true
                                            color: KorvelTheme.onSurfaceVariant
                                        }
                                    }
                                }
                                ToolButton {
                                    objectName: "batch-remove-" + rowCard.index
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 36
                                    text: "\u2715"
                                    enabled: root.ready && root.sheet.canRemove
                                    Accessible.name: rowCard.modelData.removeTip
                                    ToolTip.visible: hovered
                                    ToolTip.text: rowCard.modelData.removeTip
                                    onClicked: if (root.ready) root.sheet.removeRow(rowCard.index)
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                visible: rowCard.modelData.options.length > 0 && rowCard.modelData.usable
                                text: "Choose product option"
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 12
                                color: KorvelTheme.onSurfaceVariant
                            }
                            ComboBox {
                                objectName: "batch-option-" + rowCard.index
                                visible: rowCard.modelData.options.length > 0 && rowCard.modelData.usable
                                width: parent.width
                                model: rowCard.modelData.onlyOption ? ["Only option \u00b7 automatically selected"] : rowCard.modelData.options
                                currentIndex: rowCard.modelData.onlyOption ? 0 : rowCard.modelData.option
                                displayText: currentIndex < 0 ? "Choose product option" : currentText
                                enabled: !rowCard.modelData.onlyOption && root.ready && root.sheet.canEdit
                                onActivated: function(i) { if (root.ready) root.sheet.chooseOption(rowCard.index, i) }
                            }
                            Item {
                                visible: rowCard.modelData.usable
                                width: parent.width
                                height: 40
                                Text {
                                    textFormat: Text.PlainText
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "Slideshows"
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: 14
                                    color: KorvelTheme.onSurface
                                }
                                Row {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 6
                                    ToolButton {
                                        objectName: "batch-fewer-" + rowCard.index
                                        text: "\u2212"
                                        enabled: rowCard.modelData.canFewer
                                        Accessible.name: rowCard.modelData.fewerTip
                                        ToolTip.visible: hovered
                                        ToolTip.text: rowCard.modelData.fewerTip
                                        onClicked: if (root.ready) root.sheet.fewer(rowCard.index)
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        objectName: "batch-copies-" + rowCard.index
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 28
                                        horizontalAlignment: Text.AlignHCenter
                                        text: String(rowCard.modelData.copies)
                                        font.family: KorvelTheme.fontFamily
                                        font.pixelSize: 15
                                        font.weight: Font.Bold
                                        color: KorvelTheme.onSurface
                                    }
                                    ToolButton {
                                        objectName: "batch-more-" + rowCard.index
                                        text: "+"
                                        enabled: rowCard.modelData.canMore
                                        Accessible.name: rowCard.modelData.moreTip
                                        ToolTip.visible: hovered
                                        ToolTip.text: rowCard.modelData.moreTip
                                        onClicked: if (root.ready) root.sheet.more(rowCard.index)
                                    }
                                }
                            }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "batch-problem-" + rowCard.index
                                visible: text !== ""
                                width: parent.width
                                wrapMode: Text.WordWrap
                                text: rowCard.modelData.problem
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 13
                                color: KorvelTheme.schemeError
                            }
                        }
                    }
                }

                // The settings every slideshow shares.
                KorvelCard {
                    width: parent.width
                    height: settingsColumn.implicitHeight + 32
                    Column {
                        id: settingsColumn
                        width: parent.width
                        spacing: 8
                        Text {
                            textFormat: Text.PlainText
                            text: "Shared photo settings"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            color: KorvelTheme.onSurface
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: root.ready ? root.sheet.settingsLine : ""
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 12
                            color: KorvelTheme.onSurfaceVariant
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: "Setting"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 12
                            color: KorvelTheme.onSurfaceVariant
                        }
                        ComboBox {
                            objectName: "batch-setting"
                            width: parent.width
                            model: root.ready ? root.sheet.settings : []
                            currentIndex: root.ready ? root.sheet.sceneIndex : -1
                            enabled: root.ready && root.sheet.canEdit
                            onActivated: function(i) { if (root.ready) root.sheet.setScene(root.sheet.settings[i]) }
                        }
                        TextField {
                            objectName: "batch-custom"
                            visible: root.ready && root.sheet.customScene
                            width: parent.width
                            placeholderText: "Custom environment"
                            maximumLength: 500
                            enabled: root.ready && root.sheet.canEdit
                            text: root.ready ? root.sheet.custom : ""
                            onTextChanged: if (root.ready && text !== root.sheet.custom) root.sheet.setCustom(text)
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: "Additional scene details"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 12
                            color: KorvelTheme.onSurfaceVariant
                        }
                        TextField {
                            objectName: "batch-constraints"
                            width: parent.width
                            placeholderText: "Optional, e.g. Christmas lights in the background"
                            maximumLength: 500
                            enabled: root.ready && root.sheet.canEdit
                            text: root.ready ? root.sheet.constraints : ""
                            onTextChanged: if (root.ready && text !== root.sheet.constraints) root.sheet.setConstraints(text)
                        }
                        Text {
                            textFormat: Text.PlainText
                            text: "Photos per slideshow"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 12
                            color: KorvelTheme.onSurfaceVariant
                        }
                        ComboBox {
                            objectName: "batch-photos"
                            width: parent.width
                            model: root.ready ? root.sheet.photoChoices : []
                            currentIndex: root.ready ? root.sheet.photos - 3 : -1
                            enabled: root.ready && root.sheet.canEdit
                            onActivated: function(i) { if (root.ready) root.sheet.setPhotos(i + 3) }
                        }
                        Switch {
                            objectName: "batch-hands"
                            text: "Allow hands in photos"
                            checked: root.ready && root.sheet.hands
                            enabled: root.ready && root.sheet.canEdit
                            onToggled: if (root.ready) root.sheet.setHands(checked)
                        }
                    }
                }

                Text {
                    textFormat: Text.PlainText
                    objectName: "batchComposerNotice"
                    visible: text !== ""
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: root.ready ? root.sheet.notice : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: KorvelTheme.schemeError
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
                textFormat: Text.PlainText
                objectName: "batchComposerAttention"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.WordWrap
                text: root.ready ? root.sheet.attention : ""
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
                color: KorvelTheme.schemeError
            }
            Text {
                textFormat: Text.PlainText
                objectName: "batchComposerSummary"
                text: root.ready ? root.sheet.summary : ""
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: KorvelTheme.onSurfaceVariant
            }
            KorvelPlainButton {
                objectName: "batch-queue-plan"
                width: parent.width
                filled: true
                text: root.ready ? root.sheet.queueLabel : "Queue batch"
                enabled: root.ready && root.sheet.canQueue
                onClicked: if (root.ready) root.sheet.queueBatch()
                LoadingSpinner {
                    visible: root.ready && root.sheet.saving
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                }
            }
        }

        // While the saved setup is read.
        Rectangle {
            objectName: "batchRestoring"
            visible: root.ready && root.sheet.restoring
            anchors.horizontalCenter: parent.horizontalCenter
            y: header.height + 12
            width: restoringRow.implicitWidth + 28
            height: 40
            radius: 20
            color: KorvelTheme.surfaceContainerHigh
            Row {
                id: restoringRow
                anchors.centerIn: parent
                spacing: 8
                LoadingSpinner { anchors.verticalCenter: parent.verticalCenter }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Restoring batch setup\u2026"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: KorvelTheme.onSurface
                }
            }
        }
    }
}
