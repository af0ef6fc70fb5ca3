pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The product overview of one result: its title, the listed details that exist, the note and
// "Choose this product".
CreationDialogFrame {
    id: root
    property var overview: ({})
    signal choose()
    signal closed()
    title: "Product overview"
    contentWidth: 440

    Column {
        width: parent.width
        // The close button stands in the title row above.
        Item {
            width: parent.width
            height: 0
            ToolButton {
                objectName: "closeOverview"
                anchors.right: parent.right
                y: -52
                text: "\u2715"
                ToolTip.text: "Close product overview"
                onClicked: root.closed()
            }
        }
        spacing: 10
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: root.overview.title || ""
            wrapMode: Text.WordWrap
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: KorvelTheme.onSurface
        }
        Repeater {
            model: root.overview.rows || []
            delegate: Row {
                id: row
                required property var modelData
                width: parent.width
                spacing: 12
                Text { textFormat: Text.PlainText; width: 130; text: row.modelData.label; font.family: KorvelTheme.fontFamily; font.pixelSize: 13; color: KorvelTheme.onSurfaceVariant }
                Text { textFormat: Text.PlainText; width: parent.width - 142; text: row.modelData.value; wrapMode: Text.WordWrap; font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
            }
        }
        Text {
            width: parent.width
            text: "Details supplied with these search results. Prices and availability may change."
            wrapMode: Text.WordWrap
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
            color: KorvelTheme.onSurfaceVariant
        }
    }
    actions: [
        Button {
            objectName: "chooseProduct"
            text: "Choose this product"
            highlighted: true
            enabled: root.overview.canChoose === true
            onClicked: root.choose()
        }
    ]
}
