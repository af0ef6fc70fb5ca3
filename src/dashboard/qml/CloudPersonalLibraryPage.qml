pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "Slideshows on this device": the slideshows of this computer's own libraries, read-only. `page`
// is the CloudPersonalLibraryPage; every text and decision comes from it.
Rectangle {
    id: root
    property var page: null
    readonly property bool loading: page === null || page.loading
    readonly property var storage: page !== null ? page.storage : ({})
    readonly property real contentWidth: Math.min(width - 32, 760)

    color: KorvelTheme.pageBackground

    component Line: Text {
        textFormat: Text.PlainText
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
        wrapMode: Text.Wrap
    }
    // A folder, or a stack of photos for a cover that cannot be shown.
    component Icon: Canvas {
        id: icon
        property string name: "folder"
        property color ink: KorvelTheme.primary
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const s = Math.min(width, height) / 24
            ctx.scale(s, s)
            ctx.strokeStyle = icon.ink
            ctx.lineWidth = 1.8
            ctx.lineJoin = "round"
            ctx.beginPath()
            if (icon.name === "folder") {
                ctx.moveTo(3, 6); ctx.lineTo(9, 6); ctx.lineTo(11, 8); ctx.lineTo(21, 8)
                ctx.lineTo(21, 19); ctx.lineTo(3, 19); ctx.closePath()
            } else {
                ctx.rect(7, 3, 14, 14)
                ctx.moveTo(4, 6); ctx.lineTo(4, 20); ctx.lineTo(18, 20)
                ctx.moveTo(9, 14); ctx.lineTo(12.5, 10); ctx.lineTo(15, 12.5); ctx.lineTo(16.5, 11); ctx.lineTo(19, 14)
            }
            ctx.stroke()
        }
    }
    component Cover: Rectangle {
        id: coverView
        property string libraryRoot: ""
        property string asset: ""
        readonly property var cover: root.page !== null ? root.page.cover(libraryRoot, asset) : null
        radius: 8
        clip: true
        color: KorvelTheme.surfaceContainer
        Image {
            id: photo
            anchors.fill: parent
            source: coverView.cover !== null ? coverView.cover.source : ""
            sourceSize.width: 240
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        Icon {
            objectName: "coverPlaceholder"
            anchors.centerIn: parent
            width: Math.min(32, parent.width / 2)
            height: width
            name: "photos"
            ink: KorvelTheme.onSurfaceVariant
            visible: photo.status !== Image.Ready
        }
    }

    Item {
        id: header
        width: parent.width
        height: 60
        KorvelDashboardButton {
            objectName: "personalLibraryBack"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            outlined: false
            text: "\u2039 Back"
            onClicked: root.page.close()
        }
        Text {
            anchors.centerIn: parent
            textFormat: Text.PlainText
            text: root.page !== null ? root.page.title : ""
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
        }
    }

    BusyIndicator {
        objectName: "personalLibrarySpinner"
        anchors.centerIn: parent
        running: root.loading
        visible: root.loading
    }

    Flickable {
        id: scroller
        visible: !root.loading
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: content.implicitHeight + 32
        clip: true

        Column {
            id: content
            x: (scroller.width - width) / 2
            width: root.contentWidth
            spacing: 12

            KorvelDashboardButton {
                id: chooseButton
                objectName: "choosePersonalLibrary"
                text: "Choose a personal-library folder"
                implicitWidth: 330
                onClicked: root.page.choose()
                Icon {
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    name: "folder"
                }
            }
            Line {
                objectName: "personalLibraryError"
                width: parent.width
                visible: text.length > 0
                text: root.page !== null ? root.page.error : ""
                color: KorvelTheme.error
            }
            Line {
                objectName: "personalLibraryEmpty"
                width: parent.width
                visible: text.length > 0
                text: root.page !== null ? root.page.emptyText : ""
            }
            Repeater {
                model: root.page !== null ? root.page.cards : []
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    required property int index
                    width: content.width
                    height: cardColumn.implicitHeight + 32
                    radius: 16
                    color: KorvelTheme.surfaceContainerLowest
                    border.color: KorvelTheme.outlineVariant
                    Column {
                        id: cardColumn
                        x: 16
                        y: 16
                        width: card.width - 32
                        spacing: 8
                        Text {
                            width: parent.width
                            textFormat: Text.PlainText
                            text: card.modelData.title
                            color: KorvelTheme.onSurface
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 16
                            font.weight: Font.Bold
                            elide: Text.ElideRight
                        }
                        Row {
                            id: coverRow
                            spacing: 8
                            visible: card.modelData.covers.length > 0
                            readonly property real side: Math.min(144, (cardColumn.width - 24) / 4)
                            Repeater {
                                model: card.modelData.covers
                                delegate: Cover {
                                    required property var modelData
                                    width: coverRow.side
                                    height: coverRow.side
                                    libraryRoot: modelData.root
                                    asset: modelData.asset
                                }
                            }
                        }
                        Line { width: parent.width; text: card.modelData.photos }
                        Line { width: parent.width; text: card.modelData.created }
                        Line { width: parent.width; text: card.modelData.expiry }
                        Line {
                            width: parent.width
                            visible: text.length > 0
                            text: card.modelData.issue
                            color: KorvelTheme.error
                        }
                        KorvelDashboardButton {
                            objectName: "storageDetails"
                            text: "Storage details"
                            onClicked: root.page.storageDetails(card.index)
                        }
                    }
                }
            }
        }
    }

    // The storage dialog over the page.
    Rectangle {
        objectName: "storageDialog"
        anchors.fill: parent
        visible: root.storage.title !== undefined
        color: "#66000000"
        MouseArea { anchors.fill: parent }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            height: dialogColumn.implicitHeight + 48
            radius: 20
            color: KorvelTheme.surfaceContainerLowest
            Column {
                id: dialogColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 16
                Text {
                    width: parent.width
                    textFormat: Text.PlainText
                    text: root.storage.title !== undefined ? root.storage.title : ""
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    wrapMode: Text.Wrap
                }
                Line {
                    width: parent.width
                    text: root.storage.text !== undefined ? root.storage.text : ""
                    font.pixelSize: 14
                }
                KorvelDashboardButton {
                    objectName: "storageDone"
                    anchors.right: parent.right
                    filled: true
                    text: "Done"
                    onClicked: root.page.closeStorage()
                }
            }
        }
    }
}
