pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The arrow gutter (dark) and under it the arrow style bar: flip, straight or curved, thickness,
// delete.
Column {
    id: root
    property TiktokOverlayEditorView editor: null
    readonly property bool usable: root.editor !== null && !root.editor.busy

    ArrowEditGutter {
        width: root.width
        dark: true
        selectedKey: root.editor !== null && root.editor.model.ready ? root.editor.model.arrowHandle : "end"
        editable: root.usable
        onChooseKey: (key) => root.editor.setArrowHandle(key)
        onDragStarted: root.editor.grabArrow(root.editor.model.arrowHandle)
        onDragMoved: (dx, dy) => root.editor.dragArrow(dx, dy)
        onDragEnded: root.editor.finishDrag()
    }
    Item {
        objectName: "arrow-style-gutter"
        width: root.width
        height: 56
        Flickable {
            anchors.centerIn: parent
            width: Math.min(bar.width, parent.width)
            height: 52
            contentWidth: bar.width
            flickableDirection: Flickable.HorizontalFlick
            clip: true
            Rectangle {
                id: bar
                width: row.width + 16
                height: 52
                radius: 14
                color: "#1F1F1F"
                Row {
                    id: row
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: "↗ Arrow " + (root.editor !== null ? root.editor.selected + 1 : 0)
                        color: "#00E5FF"
                        font.pixelSize: 13
                        font.bold: true
                        rightPadding: 6
                    }
                    Repeater {
                        model: [
                            { id: "flip", label: "⇄ Flip", highlighted: false },
                            { id: "shape", label: root.editor !== null && root.editor.arrowStraight ? "— Straight" : "⌒ Curved",
                              highlighted: root.editor !== null && !root.editor.arrowStraight },
                            { id: "thick", label: "≡ Thick", highlighted: false },
                            { id: "delete", label: "✕", highlighted: false }
                        ]
                        delegate: Rectangle {
                            id: chip
                            required property var modelData
                            objectName: "arrow-style-" + modelData.id
                            width: Math.max(44, chipText.implicitWidth + 16)
                            height: 44
                            radius: 10
                            color: modelData.id === "delete" ? "#26FF5252" : modelData.highlighted ? "#7C4DFF" : "#33FFFFFF"
                            border.width: modelData.id === "delete" ? 1 : 0
                            border.color: "#66FF5252"
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.id === "delete" ? "Delete arrow" : modelData.label
                            Text {
                                id: chipText
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: chip.modelData.label
                                color: chip.modelData.id === "delete" ? "#FF5252" : "white"
                                font.pixelSize: 12
                                font.bold: true
                            }
                            TapHandler {
                                enabled: root.usable
                                onTapped: {
                                    if (chip.modelData.id === "flip") root.editor.flipArrow()
                                    else if (chip.modelData.id === "shape") root.editor.toggleCurvature()
                                    else if (chip.modelData.id === "thick") root.editor.cycleThickness()
                                    else root.editor.deleteSelected()
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
