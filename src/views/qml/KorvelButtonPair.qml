import QtQuick
import Korvel

// Two equal buttons side by side, stacked when the widest label would not fit in half the width.
Item {
    id: root
    property Item first: null
    property Item second: null
    property var labels: []
    property real labelPadding: 0
    property bool alwaysSideBySide: false
    property real textScale: 1

    readonly property bool sideBySide: KorvelViewRules.sideBySide(width, labels, labelPadding, alwaysSideBySide, textScale)
    readonly property real buttonHeight: Math.max(52,
        first !== null ? first.implicitHeight : 0, second !== null ? second.implicitHeight : 0)

    implicitHeight: sideBySide ? buttonHeight : buttonHeight * 2 + 8

    onFirstChanged: if (first !== null) first.parent = root
    onSecondChanged: if (second !== null) second.parent = root

    Binding { target: root.first; when: root.first !== null; property: "x"; value: 0 }
    Binding { target: root.first; when: root.first !== null; property: "y"; value: 0 }
    Binding { target: root.first; when: root.first !== null; property: "width"; value: root.sideBySide ? (root.width - 8) / 2 : root.width }
    Binding { target: root.first; when: root.first !== null; property: "height"; value: root.buttonHeight }
    Binding { target: root.second; when: root.second !== null; property: "x"; value: root.sideBySide ? (root.width - 8) / 2 + 8 : 0 }
    Binding { target: root.second; when: root.second !== null; property: "y"; value: root.sideBySide ? 0 : root.buttonHeight + 8 }
    Binding { target: root.second; when: root.second !== null; property: "width"; value: root.sideBySide ? (root.width - 8) / 2 : root.width }
    Binding { target: root.second; when: root.second !== null; property: "height"; value: root.buttonHeight }
}
