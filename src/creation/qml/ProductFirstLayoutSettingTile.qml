import QtQuick
import Korvel

// The product-first layout's settings row: a switch that follows the setting and turns it only
// while `tile` allows.
KorvelSettingsRow {
    id: root
    property ProductFirstLayoutSettingTileState tile: null
    objectName: "product-first-horizontal-layout-setting"
    iconText: "▤"
    title: tile !== null ? tile.title : ""
    subtitle: tile !== null ? tile.subtitle : ""
    value: tile !== null && tile.value
    switchKey: "product-first-horizontal-layout-switch"
    changeAction: tile !== null && tile.switchEnabled ? function(on) { root.tile.toggle(on) } : null
    Component.onCompleted: if (tile !== null) tile.shown = true
    Component.onDestruction: if (tile !== null) tile.shown = false
    onTileChanged: if (tile !== null) tile.shown = true
}
