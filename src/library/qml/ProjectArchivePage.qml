pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "Manage slideshows" as a full page: the active library and the archive of the connected server.
// `page` is a ProjectArchiveScreen; every text, state and enabling comes from it.
Rectangle {
    id: root
    objectName: "projectArchivePage"
    property var page: null
    readonly property bool ready: page !== null
    readonly property real margin: ready ? page.margin(width) : 18
    readonly property real columnWidth: Math.min(width - 2 * margin, 860)
    color: KorvelTheme.pageBackground

    // The title bar: close, the title and the refresh button.
    Item {
        id: bar
        width: parent.width
        height: 60
        Rectangle {
            objectName: "archive-close"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 18
            color: KorvelTheme.surfaceContainerHigh
            Accessible.role: Accessible.Button
            Accessible.name: "Back"
            KorvelNavIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                name: "back"
                ink: KorvelTheme.onSurface
            }
            TapHandler { onTapped: root.page.close() }
        }
        Text {
            x: 60
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            text: root.ready ? root.page.title : ""
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 20
            font.weight: Font.ExtraBold
        }
        Rectangle {
            objectName: "archive-refresh"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            radius: 18
            enabled: root.ready && !root.page.busy
            opacity: enabled ? 1 : 0.45
            color: KorvelTheme.surfaceContainerHigh
            Accessible.role: Accessible.Button
            Accessible.name: "Refresh"
            ToolTip.text: "Refresh"
            ToolTip.visible: refreshHover.hovered
            HoverHandler { id: refreshHover }
            KorvelNavIcon {
                anchors.centerIn: parent
                width: 20
                height: 20
                name: "refresh"
                ink: KorvelTheme.onSurface
            }
            TapHandler {
                enabled: parent.enabled
                onTapped: root.page.reload()
            }
        }
    }

    Flickable {
        id: scroll
        y: bar.height
        width: parent.width
        height: parent.height - y
        contentHeight: column.implicitHeight + root.margin + root.margin + (root.ready ? root.page.floatingBarHeight : 0)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Column {
            id: column
            x: (root.width - root.columnWidth) / 2
            y: root.margin
            width: root.columnWidth
            spacing: 14

            // 1. What archiving means.
            Rectangle {
                width: parent.width
                height: introRow.implicitHeight + 28
                radius: 16
                color: "#F1ECFD"
                Row {
                    id: introRow
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: 12
                    KorvelNavIcon {
                        width: 22
                        height: 22
                        name: "download_done"
                        ink: KorvelTheme.primary
                    }
                    Text {
                        width: parent.width - 34
                        textFormat: Text.PlainText
                        text: root.ready ? root.page.intro : ""
                        wrapMode: Text.Wrap
                        color: KorvelTheme.onSurface
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                    }
                }
            }
            // 3. The error; 4. why nothing can be moved.
            Rectangle {
                objectName: "archive-error"
                visible: root.ready && root.page.error !== ""
                width: parent.width
                height: errorText.implicitHeight + 24
                radius: 12
                color: "#FDECEA"
                Text {
                    id: errorText
                    x: 12
                    y: 12
                    width: parent.width - 24
                    textFormat: Text.PlainText
                    text: root.ready ? root.page.error : ""
                    wrapMode: Text.Wrap
                    color: "#B42318"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                }
            }
            Text {
                objectName: "archive-version-notice"
                visible: text !== ""
                width: parent.width
                textFormat: Text.PlainText
                text: root.ready ? root.page.versionNotice : ""
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
            }

            // 5. The active library.
            SectionTitle { text: "In your library" }
            EmptyBox {
                visible: root.ready && root.page.activeRows.length === 0
                title: "No active slideshows"
                message: "Slideshows in your active library will appear here."
            }
            Repeater {
                model: root.ready ? root.page.activeRows : []
                delegate: RowCard {
                    id: activeRow
                    required property var modelData
                    required property int index
                    objectName: "archive-row-" + modelData.id
                    glyph: "carousel"
                    title: modelData.name
                    detail: modelData.detail
                    detailColor: modelData.conflict ? "#B54708" : KorvelTheme.onSurfaceVariant
                    Rectangle {
                        objectName: activeRow.modelData.key
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        radius: 20
                        enabled: root.ready && root.page.canEdit
                        opacity: enabled ? 1 : 0.4
                        color: KorvelTheme.surfaceContainerHigh
                        Accessible.role: Accessible.Button
                        Accessible.name: "Move to archive"
                        ToolTip.text: "Move to archive"
                        ToolTip.visible: moveHover.hovered
                        HoverHandler { id: moveHover }
                        // The archive box.
                        Rectangle {
                            anchors.centerIn: parent
                            width: 18
                            height: 14
                            radius: 2
                            color: "transparent"
                            border.color: KorvelTheme.onSurface
                            border.width: 1.5
                            Rectangle { x: 5; y: 4; width: 8; height: 1.5; color: KorvelTheme.onSurface }
                        }
                        TapHandler {
                            enabled: parent.enabled
                            onTapped: root.page.moveToArchive(activeRow.index)
                        }
                    }
                }
            }

            // 6. The archive.
            SectionTitle { text: root.ready ? root.page.archivedTitle : "" }
            EmptyBox {
                visible: root.ready && root.page.archivedRows.length === 0
                title: "Archive is empty"
                message: "Archived slideshows remain recoverable here."
            }
            Repeater {
                model: root.ready ? root.page.archivedRows : []
                delegate: RowCard {
                    id: archivedRow
                    required property var modelData
                    required property int index
                    glyph: "download_done"
                    title: modelData.name
                    detail: modelData.restored ? "Already restored" : ""
                    detailColor: "#067647"
                    KorvelDashboardButton {
                        objectName: archivedRow.modelData.key
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Restore"
                        enabled: archivedRow.modelData.canRestore
                        onClicked: root.page.restoreEntry(archivedRow.index)
                    }
                }
            }
        }
    }

    // 2. The busy notice, for at most 8 seconds of each busy run.
    KorvelCard {
        id: busyNotice
        objectName: "archive-busy"
        property bool expired: false
        visible: root.ready && root.page.busy && !expired
        z: 2
        x: (root.width - width) / 2
        y: bar.height + 8
        width: Math.min(root.width - 32, 360)
        height: 52
        spacing: 14
        Row {
            spacing: 10
            LoadingSpinner { width: 18; height: 18 }
            Text {
                textFormat: Text.PlainText
                text: root.ready ? root.page.updating : ""
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
        Timer {
            interval: 8000
            running: root.ready && root.page.busy
            onRunningChanged: if (running) busyNotice.expired = false
            onTriggered: busyNotice.expired = true
        }
    }

    component SectionTitle: Text {
        width: column.width
        topPadding: 8
        textFormat: Text.PlainText
        color: KorvelTheme.onSurface
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 16
        font.weight: Font.Bold
    }
    component EmptyBox: Rectangle {
        id: emptyBox
        property string title: ""
        property string message: ""
        width: column.width
        height: emptyText.implicitHeight + 32
        radius: 16
        color: KorvelTheme.surfaceContainerLowest
        border.color: KorvelTheme.outlineVariant
        Column {
            id: emptyText
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 4
            Text {
                textFormat: Text.PlainText
                text: emptyBox.title
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: emptyBox.message
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
        }
    }
    component RowCard: Rectangle {
        id: rowCard
        property string glyph: ""
        property string title: ""
        property string detail: ""
        property color detailColor: KorvelTheme.onSurfaceVariant
        default property alias trailing: trailingSlot.data
        width: column.width
        height: 64
        radius: 16
        color: "white"
        border.color: KorvelTheme.outlineVariant
        KorvelNavIcon {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            name: rowCard.glyph
            ink: KorvelTheme.primary
        }
        Column {
            x: 52
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 52 - trailingSlot.width - 16
            spacing: 2
            Text {
                width: parent.width
                textFormat: Text.PlainText
                text: rowCard.title
                elide: Text.ElideRight
                maximumLineCount: 1
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                visible: text !== ""
                width: parent.width
                textFormat: Text.PlainText
                text: rowCard.detail
                elide: Text.ElideRight
                color: rowCard.detailColor
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
        }
        Item {
            id: trailingSlot
            anchors.right: parent.right
            anchors.rightMargin: 12
            width: 110
            height: parent.height
        }
    }
}
