import QtQuick
import Korvel
// Delegates reach the outer items by id and read descriptor maps and loaded items by name,
// which this Qt's linter cannot resolve: those checks are off for this file.
// qmllint disable unqualified property deferred-property-id type compiler

// A grid of equal-width cells in rows: `columnsFor(width)` (at least 1) columns, `spacing` between
// cells, `runSpacing` below every row but the last. A cell past the item count stays empty, so the
// last row keeps the cell width. Rows are built only while they are near the `viewport`
// (a Flickable; none builds every row), and scrolled-away rows are let go.
Column {
    id: root
    property int itemCount: 0
    property var columnsFor: function(w) { return 1 }
    property real spacing: 16
    property real runSpacing: 20
    property Component delegate: null
    property Flickable viewport: null
    property real cacheExtent: 160
    // The queue that makes a row's cells over turns, first to last; none makes a row's cells at once.
    property KorvelBuildQueue builds: null
    readonly property int columns: Math.max(1, Math.floor(columnsFor(width)) || 1)
    readonly property int rows: Math.ceil(Math.max(0, itemCount) / columns)
    readonly property real cellWidth: Math.max(0, (width - spacing * (columns - 1)) / columns)
    // An estimate for rows not built yet: a 9:16 photo card.
    property real estimatedRowHeight: cellWidth / 0.5625 + 120
    // The grid's top within the viewport's content, read again after anything may have moved it
    // (its own place, or content above that grew). Read later, not bound: rows built because of it
    // change the content's height themselves.
    property real gridTop: 0
    function updateTop() {
        if (viewport === null) return
        const top = root.mapToItem(viewport.contentItem, 0, 0).y
        if (top !== gridTop) gridTop = top
    }
    onYChanged: topTimer.restart()
    onViewportChanged: topTimer.restart()
    Component.onCompleted: updateTop()
    Timer {
        id: topTimer
        interval: 0
        onTriggered: root.updateTop()
    }
    Connections {
        target: root.viewport
        function onContentHeightChanged() { topTimer.restart() }
    }

    Repeater {
        model: root.rows
        Item {
            id: row
            required property int index
            width: root.width
            readonly property bool lastRow: index === root.rows - 1
            // Where the row really is (rows above may have been built shorter or taller than estimated)
            // and how tall it was when last built.
            readonly property real rowTop: root.gridTop + y
            readonly property bool near: root.viewport === null
                || (rowTop + reach >= root.viewport.contentY - root.cacheExtent
                    && rowTop <= root.viewport.contentY + root.viewport.height + root.cacheExtent)
            property real builtHeight: root.estimatedRowHeight
            // The built height as `near` reads it, taken after the build: building the row changes it.
            property real reach: root.estimatedRowHeight
            onBuiltHeightChanged: reachTimer.restart()
            Timer {
                id: reachTimer
                interval: 0
                onTriggered: row.reach = row.builtHeight
            }
            height: (cells.item ? cells.item.implicitHeight : builtHeight) + (lastRow ? 0 : root.runSpacing)
            Loader {
                id: cells
                active: row.near
                width: root.width
                sourceComponent: Row {
                    spacing: root.spacing
                    onImplicitHeightChanged: if (implicitHeight > 0) row.builtHeight = implicitHeight
                    Repeater {
                        model: Math.min(root.columns, root.itemCount - row.index * root.columns)
                        Loader {
                            id: cell
                            required property int index
                            readonly property int itemIndex: row.index * root.columns + index
                            width: root.cellWidth
                            active: root.builds === null
                            Component.onCompleted: if (root.builds !== null) root.builds.enqueue(cell)
                            sourceComponent: root.delegate
                            // The loader's width sizes its item.
                            onLoaded: if ("itemIndex" in item) item.itemIndex = itemIndex
                        }
                    }
                }
            }
        }
    }
}
