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
            // A binding, not a value: a label that arrives or changes later resizes its button.
            if (child.implicitWidth !== undefined)
                child.width = Qt.binding(() => Math.min(child.implicitWidth, root.width))
        }
    }
}
