// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Korvel

// The chooser's content in both presentations: the caller's header, the intro line, the text & arrows
// switch, the selection line with its two buttons, and one row per candidate slide, scrolling.
// Everything comes from `model` (an ExportDialog).
Flickable {
    id: root
    property var model: null

    objectName: "export-selection-scroll"
    contentWidth: width
    contentHeight: column.implicitHeight + 12
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    clip: true
    ScrollBar.vertical: ScrollBar {}

    // Made over the turns after the chooser's push, a block a turn, top first: the post text, the
    // intro with the switch and the selection line, then the photo rows. Once made a block stays.
    // `lead` turns go first to the caller's own blocks above the content (the page's step bar).
    property int lead: 0
    property int made: 0
    readonly property int blocks: lead + 3
    readonly property bool rowsDue: made >= lead + 3
    Timer {
        id: maker
        interval: 0
        running: true
        onTriggered: {
            root.made += 1
            if (root.made < root.blocks) maker.restart()
        }
    }

    Column {
        id: column
        width: Math.min(root.width, 560)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10

        Loader {
            width: column.width
            active: root.made >= root.lead + 1 && root.model !== null && root.model.headerComponent.length > 0
            source: active ? "qrc:/qt/qml/Korvel/" + root.model.headerComponent : ""
            onLoaded: if (item && item.hasOwnProperty("model")) item.model = root.model.headerModel
        }

        // The intro, the text & arrows switch and the selection line with its two buttons.
        Loader {
            width: column.width
            active: root.made >= root.lead + 2
            sourceComponent: Column {
                width: column.width
                spacing: column.spacing

                Text {
                    textFormat: Text.PlainText
                    width: column.width
                    text: root.model ? root.model.intro : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    color: "#6E6A75"
                    wrapMode: Text.Wrap
                }

                KorvelSettingsRow {
                    visible: root.model !== null && root.model.switchShown
                    width: column.width
                    iconText: "T"
                    title: root.model ? root.model.switchTitle : ""
                    subtitle: root.model ? root.model.switchSubtitle : ""
                    switchKey: "export-include-overlays"
                    value: root.model ? root.model.includeOverlays : true
                    changeAction: root.model && !root.model.finishing ? function(on) { root.model.includeOverlays = on } : null
                }

                Flow {
                    width: column.width
                    spacing: 8
                    Text {
                        textFormat: Text.PlainText
                        height: 36
                        verticalAlignment: Text.AlignVCenter
                        text: root.model ? root.model.countText : ""
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: "#1C1B1F"
                    }
                    Text {
                        textFormat: Text.PlainText
                        objectName: "exportEmptyHint"
                        visible: text.length > 0
                        height: 36
                        verticalAlignment: Text.AlignVCenter
                        text: root.model ? root.model.emptyHint : ""
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 13
                        color: "#6E6A75"
                    }
                    ControlExplanation {
                        reason: root.model ? root.model.selectAllReason : ""
                        accessibleName: "Select all"
                        Button {
                            objectName: "exportSelectAll"
                            flat: true
                            text: "Select all"
                            enabled: root.model !== null && root.model.selectAllEnabled
                            onClicked: root.model.selectAll()
                        }
                    }
                    ControlExplanation {
                        reason: root.model ? root.model.clearReason : ""
                        accessibleName: "Clear"
                        Button {
                            objectName: "exportClear"
                            flat: true
                            text: "Clear"
                            enabled: root.model !== null && root.model.clearEnabled
                            onClicked: root.model.clearSelection()
                        }
                    }
                }
            }
        }

        Repeater {
            model: root.model && root.rowsDue ? root.model.rows : []
            delegate: ExportSlideRow {
                required property var modelData
                row: modelData
                rowWidth: column.width  // qmllint disable unqualified
                onToggled: root.model.toggle(modelData.id)  // qmllint disable unqualified
            }
        }
    }
}
