import QtQuick
import QtQuick.Controls
import Korvel

// Remembered entries of one text field as chips under it; without entries it shows nothing and
// takes no space. Disabled controls say why on hover.
Item {
    id: root

    property alias field: chips.field
    // The text field a chip fills.
    property alias target: chips.target
    property alias controlsEnabled: chips.enabled
    property alias suggestions: chips

    // Light pages set their own text colour.
    property color ink: KorvelTheme.foreground
    readonly property real mutedOpacity: 0.62

    visible: chips.values.length > 0
    implicitWidth: column.implicitWidth
    implicitHeight: visible ? column.implicitHeight : 0

    InputHistorySuggestionsState {
        id: chips
    }

    Column {
        id: column
        width: root.width
        spacing: 8

        Row {
            spacing: 14

            Text {
                textFormat: Text.PlainText
                text: chips.label
                color: root.ink
                opacity: root.mutedOpacity
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
            }

            Text {
                id: clearControl
                textFormat: Text.PlainText
                objectName: "history-clear"
                text: chips.clearText
                color: root.ink
                opacity: chips.enabled ? 1 : 0.35
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
                font.underline: true

                TapHandler {
                    enabled: chips.enabled
                    onTapped: chips.clearHistory()
                }
                HoverHandler {
                    id: clearHover
                }
                ToolTip.visible: clearHover.hovered && !chips.enabled
                ToolTip.text: chips.explanation
            }
        }

        Flow {
            width: parent.width
            spacing: 8

            Repeater {
                model: chips.values

                // The chips read the view's ids; this Qt has no bound component behaviour to
                // tell the linter so.
                // qmllint disable unqualified
                delegate: Rectangle {
                    id: chip
                    required property string modelData
                    objectName: chips.chipId(modelData)
                    height: 30
                    width: chipRow.implicitWidth + 20
                    radius: 15
                    color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.1)
                    border.color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.22)
                    opacity: chips.enabled ? 1 : 0.45

                    HoverHandler {
                        id: chipHover
                    }
                    TapHandler {
                        enabled: chips.enabled
                        onTapped: chips.choose(chip.modelData)
                    }
                    ToolTip.visible: chipHover.hovered && !removeHover.hovered
                    ToolTip.text: chips.enabled ? chip.modelData : chips.explanation

                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 8

                        Text {
                            textFormat: Text.PlainText
                            objectName: "history-value"
                            text: chip.modelData
                            width: Math.min(implicitWidth, 220)
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            color: root.ink
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 13
                        }

                        Text {
                            objectName: "history-forget"
                            text: "\u00d7"
                            color: root.ink
                            opacity: root.mutedOpacity
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 15

                            HoverHandler {
                                id: removeHover
                            }
                            TapHandler {
                                enabled: chips.enabled
                                onTapped: chips.forgetValue(chip.modelData)
                            }
                            ToolTip.visible: removeHover.hovered
                            ToolTip.text: chips.enabled ? chips.forgetTip : chips.explanation
                        }
                    }
                }
            }
        }
    }
}
