import QtQuick
import QtQuick.Controls
import Korvel
// The grid's delegate reaches the dialog by id from the grid's own context, which this Qt's linter
// cannot resolve: that check is off for this file.
// qmllint disable unqualified

// "Compare <title>": the current photo, then each earlier version with "Use this version".
CreationDialogFrame {
    id: root
    property VersionsForm form: null
    readonly property var cells: root.form ? root.form.cells : []
    title: root.form ? root.form.title : ""
    contentWidth: 680

    Flickable {
        id: scroller
        objectName: "versions-scroll"
        width: parent.width
        height: Math.min((root.Window.window ? root.Window.window.height : 800) * 0.65, 530)
        contentHeight: grid.implicitHeight
        clip: true
        ScrollBar.vertical: ScrollBar {}
        SliverPhotoRows {
            id: grid
            width: scroller.width
            itemCount: root.cells.length
            columnsFor: function(w) { return Math.max(1, Math.floor((w + 14) / (224 + 14))) }
            spacing: 14
            runSpacing: 14
            viewport: scroller
            estimatedRowHeight: 360
            delegate: Column {
                id: cell
                property int itemIndex: -1
                readonly property var entry: itemIndex >= 0 && itemIndex < root.cells.length ? root.cells[itemIndex] : ({})
                objectName: "version-cell-" + itemIndex
                spacing: 6
                Text {
                    textFormat: Text.PlainText
                    text: cell.entry.label || ""
                    font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold
                    color: KorvelTheme.onSurface
                }
                KorvelPhotoView {
                    width: cell.width
                    height: 300
                    radius: 12
                    scope: root.form ? root.form.scope : ""
                    path: cell.entry.asset || ""
                }
                Button {
                    visible: (cell.entry.index !== undefined ? cell.entry.index : -1) >= 0
                    objectName: "use-version-" + (cell.entry.index !== undefined ? cell.entry.index : -1)
                    text: "Use this version"
                    onClicked: if (root.form) root.form.use(cell.entry.index)
                }
            }
        }
    }
    actions: [
        Button {
            objectName: "versions-keep"
            text: "Keep current"
            onClicked: if (root.form) root.form.cancel()
        }
    ]
}
