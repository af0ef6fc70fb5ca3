import QtQuick
import Korvel

// Delegates reach the outer items by id, which this Qt's linter cannot bind (no bound component
// behaviour before 6.5): those lines carry a lint mark.

// A version's photos in a horizontal strip, each above its number.
ListView {
    id: root
    KorvelScrollActivity.notifies: true
    property var photos: []

    height: 112
    orientation: ListView.Horizontal
    spacing: 7
    clip: true
    interactive: contentWidth > width
    // A photo that scrolls out is handed to the one that scrolls in: all it shows follows its photo;
    // kept aside it is hidden.
    reuseItems: true
    model: photos

    delegate: Column {
        id: item
        required property var modelData
        ListView.onPooled: item.visible = false
        ListView.onReused: item.visible = true
        width: 58
        height: root.height  // qmllint disable unqualified
        spacing: 2

        VersionPhoto {
            width: item.width
            height: item.height - number.height - item.spacing
            photo: item.modelData
        }
        Text {
            id: number
            textFormat: Text.PlainText
            width: item.width
            horizontalAlignment: Text.AlignHCenter
            text: item.modelData.number
            color: KorvelTheme.mutedForeground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 11
        }
    }
}
