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
    // intro with the switch, the selection line, then the photo rows one a turn (whole, the rows
    // held their turn for 2-3 ms, and the script collection that the chooser's making sets off
    // came on top of whichever block it fell in). Once made a block stays. `lead` turns go first
    // to the caller's own blocks above the content (the page's step bar).
    property int lead: 0
    property int made: 0
    readonly property int rowCount: root.model !== null ? root.model.rowCount : 0
    readonly property int blocks: lead + 4 + rowCount
    readonly property bool rowsDue: made >= lead + 4
    // Read once for all rows: a change (a tap on a row, the switch) gives each row its new values
    // in place, where a new list as the rows' model made every row again.
    readonly property var rows: root.model !== null && root.rowsDue ? root.model.rows : []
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

        // The intro and the text & arrows switch.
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
            }
        }

        // The selection line with its two buttons.
        Loader {
            width: column.width
            active: root.made >= root.lead + 3
            sourceComponent: Flow {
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

        // Until its turn a row shows its card surface, of the height the row takes.
        Repeater {
            model: root.rowsDue ? root.rowCount : 0
            delegate: Rectangle {
                id: cell
                required property int index
                readonly property var row: cell.index < root.rows.length ? root.rows[cell.index] : ({})
                width: column.width
                implicitHeight: body.item !== null ? body.implicitHeight : 84
                height: implicitHeight
                radius: 16
                color: body.item !== null ? "transparent" : "white"
                border.color: body.item !== null ? "transparent" : "#E8E2DA"
                Loader {
                    id: body
                    width: cell.width
                    active: root.made >= root.lead + 4 + cell.index + 1
                    sourceComponent: ExportSlideRow {
                        row: cell.row
                        rowWidth: cell.width
                        onToggled: root.model.toggle(cell.row.id)
                    }
                }
            }
        }
    }
}
