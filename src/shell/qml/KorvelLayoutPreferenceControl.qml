import QtQuick
import Korvel

// The layout control the home hands to the dashboard: why the layout cannot change (when the
// saved setup could not be restored), then the product-first layout's tile.
Column {
    id: root
    property LayoutPreferenceControlState control: null
    spacing: 8
    Text {
        textFormat: Text.PlainText
        objectName: "layout-restore-error"
        visible: root.control !== null && root.control.restoreText.length > 0
        width: root.width
        text: root.control !== null ? root.control.restoreText : ""
        wrapMode: Text.Wrap
        color: KorvelTheme.schemeError
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
    }
    ProductFirstLayoutSettingTile {
        width: root.width
        tile: root.control !== null ? root.control.tile : null
    }
}
