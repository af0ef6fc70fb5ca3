import QtQuick
import Korvel

// A row of slideshow action buttons that wraps, 8 apart both ways; each button is held to the
// full width, so a long one takes a line of its own.
Flow {
    id: root
    spacing: 8
    onWidthChanged: fit()
    onChildrenChanged: fit()
    function fit() {
        for (let i = 0; i < children.length; ++i) {
            const child = children[i]
            if (child.implicitWidth !== undefined) child.width = Math.min(child.implicitWidth, root.width)
        }
    }
}
