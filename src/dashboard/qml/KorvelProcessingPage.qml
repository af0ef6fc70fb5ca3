pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The Processing section: its header with the device filter and "Mark all complete", then one card
// per entry, or the empty state. `page` is the view's processingPage; the cards come from its
// processingCards model, which changes only the rows whose card changed.
Flickable {
    id: root
    property var view: null
    property string scope: ""
    property bool reducedMotion: false
    property real bottomClearance: 0
    readonly property var page: view !== null ? view.processingPage : ({})
    readonly property var header: page.header !== undefined ? page.header : ({})
    readonly property var cardRows: view !== null ? view.processingCards : null
    readonly property real pageWidth: Math.min(width - 40, 1120)
    readonly property var headerLayout: view !== null ? view.processingHeaderLayout(pageWidth, 1) : ({})
    contentHeight: column.implicitHeight + 8 + bottomClearance + 16
    clip: true

    // The page opens where it was left: its offset is kept under the page's key.
    property bool restored: false
    function restore() {
        if (restored || view === null) return
        const kept = view.scrollOffset(page.pageKey !== undefined ? page.pageKey : "")
        if (kept <= 0) { restored = true; return }
        if (contentHeight - height < kept) return
        contentY = kept
        restored = true
    }
    Component.onCompleted: restore()
    // Hidden, the page lets go of its view and its content, which scrolls it back to the top; shown
    // again it goes back to the kept offset.
    onViewChanged: {
        restored = false
        restore()
    }
    onContentHeightChanged: restore()
    onMovementStarted: restored = true
    onContentYChanged: if (restored && view !== null && page.pageKey !== undefined) view.keepScrollOffset(page.pageKey, contentY)

    Column {
        id: column
        x: (root.width - root.pageWidth) / 2
        y: 8
        width: root.pageWidth
        spacing: 12

        Column {
            width: parent.width
            spacing: 6
            Text {
                textFormat: Text.PlainText
                text: root.header.title !== undefined ? root.header.title : ""
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 24
                font.weight: Font.Bold
            }
            Text {
                textFormat: Text.PlainText
                text: root.header.subtitle !== undefined ? root.header.subtitle : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
            }
            Item { width: 1; height: 4 }
            Grid {
                id: controls
                readonly property bool stacked: root.headerLayout.stacked === true
                width: parent.width
                columns: stacked ? 1 : 3
                rowSpacing: 10
                ComboBox {
                    id: filter
                    objectName: "task-device-filter-dropdown"
                    // Never undefined, also without a view: a width binding that yields undefined
                    // resets the width and stays held after the page goes, with every guard the
                    // engine made; the reset can also leave a freed observer on the width that
                    // later writes into another item (a crash after the page was left twice).
                    width: controls.stacked || root.headerLayout.dropdownWidth === undefined
                           ? controls.width : root.headerLayout.dropdownWidth
                    model: root.header.items !== undefined ? root.header.items : []
                    textRole: "label"
                    valueRole: "kind"
                    currentIndex: {
                        const items = root.header.items !== undefined ? root.header.items : []
                        for (let i = 0; i < items.length; ++i)
                            if (items[i].kind === root.header.filter) return i
                        return 0
                    }
                    onActivated: index => root.view.processingSetFilter(model[index].kind)
                }
                Item {
                    visible: !controls.stacked
                    width: Math.max(0, controls.width - filter.width - markAll.width)
                    height: 1
                }
                Item {
                    width: controls.stacked ? controls.width : markAll.width
                    height: markAll.height
                    visible: root.header.showButton === true
                    ControlExplanation {
                        id: markAll
                        anchors.right: parent.right
                        reason: root.header.buttonTooltip !== undefined ? root.header.buttonTooltip : ""
                        forced: true
                        accessibleName: "Mark all complete"
                        KorvelDashboardButton {
                            objectName: "complete-all-processing"
                            text: "✓✓  Mark all complete"
                            enabled: root.header.canAct === true && root.view !== null && !root.view.locked
                            onClicked: root.view.processingCompleteAll()
                        }
                    }
                }
            }
            Text {
                objectName: "processing-notice"
                textFormat: Text.PlainText
                visible: text !== ""
                width: parent.width
                text: root.header.notice !== undefined ? root.header.notice : ""
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item { width: 1; height: 16 }
        }

        Repeater {
            model: root.cardRows
            delegate: KorvelProcessingCard {
                required property var cardData
                width: column.width
                height: implicitHeight
                view: root.view
                card: cardData
                scope: root.scope
                reducedMotion: root.reducedMotion
            }
        }

        Column {
            objectName: "processing-empty"
            visible: root.cardRows === null || root.cardRows.count === 0
            width: parent.width
            topPadding: 16
            bottomPadding: 16
            spacing: 8
            KorvelGlyph {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "check_circle"
                ink: KorvelTheme.primary
                width: 32
                height: 32
            }
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.page.emptyTitle !== undefined ? root.page.emptyTitle : ""
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 17
                font.weight: Font.Bold
            }
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.page.emptyMessage !== undefined ? root.page.emptyMessage : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
            }
        }
    }
}
