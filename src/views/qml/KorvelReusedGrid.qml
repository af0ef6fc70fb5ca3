pragma ComponentBehavior: Bound
import QtQuick

// A grid that keeps its cells as they scroll out and hands them the places that scroll in, where a
// GridView of this Qt builds every cell that comes into view and deletes every one that leaves (it
// pools none): a list of rows whose rows are reused, each with `columns` cells that stay with it.
// A cell, made from `cell`, declares `property int cellIndex` and is given its place in the grid
// (its item is `items[cellIndex]` when the grid shows a list); a place past the last one hides its
// cell. Whatever a cell shows must follow `cellIndex` alone, as a reused cell gets another place.
ListView {
    id: grid
    // The list shown, or nothing with `itemCount` set by hand.
    property var items: []
    property int itemCount: items.length
    property int columns: 1
    property real cellWidth: width / Math.max(1, columns)
    property real cellHeight: cellWidth
    property Component cell: null

    // The cell shown at `index`, or null where its row is not built. A reused row keeps the place
    // among its siblings that it was built at, and Tab walks that order: a cell that Tab moves
    // through asks for its neighbour here.
    function cellAt(index) {
        const rows = contentItem.children
        const wanted = Math.floor(index / Math.max(1, columns))
        for (let i = 0; i < rows.length; ++i) {
            const row = rows[i]
            if (row.rowIndex === wanted && row.visible && index >= 0 && index < itemCount) return row.cellAt(index - wanted * columns)
        }
        return null
    }

    // Where the pointer stands over the grid, in its content's coordinates, and the place there
    // (-1 for none), also as the content scrolls under a still pointer. A cell's own hover can stay
    // lost once its row was hidden and shown again under a pointer that did not move (reused in one
    // frame), so a cell that shows hover follows these.
    readonly property point hoveredAt: {
        const scrolled = [contentX, contentY]  // read again as the content scrolls
        return contentItem.mapFromItem(null, pointer.point.scenePosition)
    }
    readonly property int hoveredIndex: {
        if (!pointer.hovered) return -1
        const row = indexAt(hoveredAt.x, hoveredAt.y)
        const column = Math.floor(hoveredAt.x / cellWidth)
        const index = row * columns + column
        return row >= 0 && column >= 0 && column < columns && index < itemCount ? index : -1
    }
    HoverHandler { id: pointer }

    // Cells are made within a share of each turn, the rest in the turns after, in the order their
    // slots came: a first screen of cells made at once held the turn that opened the grid. A slot
    // waiting for its turn is empty; a reused row keeps its cells, so a scroll makes only those
    // of rows it had never built.
    property int turn: 0
    property double budgetStarted: 0
    // How long a turn may spend making cells; 0 makes every cell as its slot comes.
    property int budgetMs: 4
    // The turn that shows the grid has its own work: its cells start in the turn after.
    onVisibleChanged: if (visible && budgetMs > 0) budgetStarted = Date.now() - budgetMs
    function mayMake() {
        if (budgetMs <= 0) return true
        const now = Date.now()
        // A budget older than a frame was another turn's.
        if (now - budgetStarted > 16) budgetStarted = now
        return now - budgetStarted < budgetMs
    }
    Timer {
        id: turnTimer
        interval: 0
        onTriggered: {
            grid.budgetStarted = Date.now()
            grid.turn += 1
        }
    }

    reuseItems: true
    model: Math.ceil(itemCount / Math.max(1, columns))
    delegate: Item {
        id: row
        required property int index
        readonly property int rowIndex: index
        // A slot's only child is the cell it made.
        function cellAt(column) {
            const slot = slots.itemAt(column)
            return slot !== null && slot.children.length > 0 ? slot.children[0] : null
        }
        width: grid.cellWidth * grid.columns
        height: grid.cellHeight
        Repeater {
            id: slots
            model: grid.columns
            // A cell is made once per place of the row, by the component itself (a Loader cannot
            // make a component bound to the file that defines it), and told each place it gets.
            delegate: Item {
                id: slot
                required property int index
                readonly property int cellIndex: row.index * grid.columns + index
                property var shown: null
                x: index * grid.cellWidth
                width: grid.cellWidth
                height: grid.cellHeight
                visible: cellIndex < grid.itemCount
                onCellIndexChanged: if (shown !== null) shown.cellIndex = cellIndex
                property bool waiting: false
                function make() {
                    if (shown !== null || grid.cell === null) return
                    if (!grid.mayMake()) {
                        waiting = true
                        turnTimer.start()
                        return
                    }
                    waiting = false
                    shown = grid.cell.createObject(slot, { cellIndex: slot.cellIndex })
                    shown.width = Qt.binding(() => slot.width)
                    shown.height = Qt.binding(() => slot.height)
                }
                readonly property int gridTurn: grid.turn
                onGridTurnChanged: if (waiting) make()
                Component.onCompleted: make()
            }
        }
    }
}
