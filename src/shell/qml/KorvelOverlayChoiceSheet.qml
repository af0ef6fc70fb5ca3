pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// A choice sheet of the Text & Arrows rows: title, the model's explanation line, one row per
// choice (check-circle on the selected one, an empty ring on the others, disabled rows dimmed and
// untappable) and the model's footnote. A tap pops the route with the row's value.
Rectangle {
    id: root
    property Item route: null
    // A KorvelOverlaySettingsState; `modelChoice` picks its model sheet, else its engine sheet.
    property var settings: null
    property bool modelChoice: false
    readonly property bool ready: root.settings !== null
    readonly property string title: !ready ? "" : modelChoice ? settings.modelTitle : settings.engineTitle
    readonly property string explanation: ready && modelChoice ? settings.explanation : ""
    readonly property string footnote: ready && modelChoice ? settings.footnote : ""
    // [{value, title, subtitle, selected, enabled}]
    readonly property var choices: !ready ? [] : modelChoice ? settings.modelChoices : settings.engineChoices

    implicitHeight: body.implicitHeight + 24
    width: parent !== null ? parent.width : 430
    radius: 24
    color: KorvelTheme.surfaceContainerLowest
    // The bottom corners sit on the window's edge.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 24
        color: parent.color
    }

    Column {
        id: body
        width: parent.width
        spacing: 6

        KorvelSheetHeader {
            width: parent.width
            title: root.title
        }
        Text {
            textFormat: Text.PlainText
            visible: root.explanation.length > 0
            x: 20
            width: parent.width - 40
            text: root.explanation
            wrapMode: Text.Wrap
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            lineHeight: 1.35
            color: KorvelTheme.onSurfaceVariant
        }
        Repeater {
            model: root.choices
            delegate: Rectangle {
                id: choice
                required property var modelData
                required property int index
                objectName: "choice_" + modelData.value
                x: 12
                width: body.width - 24
                height: Math.max(56, texts.implicitHeight + 20)
                radius: 16
                opacity: modelData.enabled ? 1 : 0.45
                color: modelData.selected ? KorvelTheme.primaryContainer
                                          : tap.pressed ? KorvelTheme.surfaceContainer : "transparent"
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.title
                Accessible.checked: modelData.selected

                Rectangle {
                    id: mark
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    radius: 11
                    color: "transparent"
                    border.width: choice.modelData.selected ? 0 : 2
                    border.color: KorvelTheme.outline
                    KorvelGlyph {
                        visible: choice.modelData.selected
                        anchors.fill: parent
                        name: "check_circle"
                        ink: KorvelTheme.accent
                    }
                }
                Column {
                    id: texts
                    anchors.left: mark.right
                    anchors.leftMargin: 14
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: choice.modelData.title
                        wrapMode: Text.Wrap
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: KorvelTheme.onSurface
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: choice.modelData.subtitle
                        wrapMode: Text.Wrap
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 13
                        color: KorvelTheme.onSurfaceVariant
                    }
                }
                MouseArea {
                    id: tap
                    anchors.fill: parent
                    enabled: choice.modelData.enabled
                    onClicked: if (root.route !== null) (root.route as KorvelApprovalSheetRoute).pop(choice.modelData.value)
                }
            }
        }
        Text {
            textFormat: Text.PlainText
            visible: root.footnote.length > 0
            x: 20
            width: parent.width - 40
            topPadding: 6
            text: root.footnote
            wrapMode: Text.Wrap
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 11
            lineHeight: 1.3
            color: KorvelTheme.onSurfaceVariant
        }
    }
}
