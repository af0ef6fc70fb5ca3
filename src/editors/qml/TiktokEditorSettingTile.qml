import QtQuick
import Korvel

// The settings list's row that picks the TikTok-style photo editor.
KorvelSettingsRow {
    id: root
    property TiktokEditorSettingTileState tile: null
    objectName: "tiktok-editor-setting"
    iconText: "✎"
    title: tile !== null ? tile.title : ""
    subtitle: tile !== null ? tile.subtitle : ""
    value: tile !== null && tile.enabled
    switchKey: "tiktok-editor-setting-switch"
    changeAction: tile !== null ? function(on) { root.tile.toggle(on) } : null
}
