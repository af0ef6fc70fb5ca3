pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "Creative presets": the saved presets, a row each (tap applies, the bin deletes at once), or a
// note when there is none. `finished` gives "save", a preset's name, or "" for Close.
CreationDialogFrame {
    id: root
    property CreativePresetsDialogModel model: null
    readonly property var rows: root.model ? root.model.rows : []
    signal finished(string result)
    // On the route stack: the route that takes the result.
    property CreationDialogRoute route: null
    onFinished: function(result) { if (root.route) root.route.finish(result) }
    title: "Creative presets"
    contentWidth: 420

    Item {
        width: parent ? Math.min(420, parent.width) : 420
        height: 300
        Text {
            textFormat: Text.PlainText
            visible: root.rows.length === 0
            anchors.centerIn: parent
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: root.model ? root.model.emptyText : ""
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            color: KorvelTheme.onSurfaceVariant
        }
        ListView {
            objectName: "presetList"
            visible: root.rows.length > 0
            anchors.fill: parent
            clip: true
            spacing: 4
            model: root.rows
            delegate: Rectangle {
                id: row
                required property var modelData
                objectName: "presetRow-" + row.modelData.name
                width: ListView.view.width
                height: 58
                radius: 12
                color: rowTap.pressed ? "#F3EDE9" : "#FFFCFA"
                border.width: 1
                border.color: "#EFE8E1"
                activeFocusOnTab: true
                Keys.onReturnPressed: root.finished(row.modelData.name)
                Keys.onEnterPressed: root.finished(row.modelData.name)
                Keys.onSpacePressed: root.finished(row.modelData.name)
                TapHandler { id: rowTap; onTapped: root.finished(row.modelData.name) }
                Column {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 70
                    spacing: 2
                    Text { textFormat: Text.PlainText; width: parent.width; elide: Text.ElideRight; text: row.modelData.name; font.family: KorvelTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
                    Text { textFormat: Text.PlainText; width: parent.width; elide: Text.ElideRight; text: row.modelData.subtitle; font.family: KorvelTheme.fontFamily; font.pixelSize: 12; color: KorvelTheme.onSurfaceVariant }
                }
                ToolButton {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "✕"
                    ToolTip.visible: hovered
                    ToolTip.text: row.modelData.deleteTip
                    Accessible.name: row.modelData.deleteTip
                    onClicked: if (root.model) root.model.remove(row.modelData.name)
                }
            }
        }
    }
    actions: [
        Button { text: "Close"; flat: true; onClicked: root.finished("") },
        Button { objectName: "saveCurrentSetup"; text: "Save current setup"; highlighted: true; onClicked: root.finished("save") }
    ]
}
