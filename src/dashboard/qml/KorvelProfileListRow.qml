import QtQuick
import Korvel

// One entry of the Profile tab's Settings or Privacy list, by its kind: a heading, the host's
// layout, Text & Arrows and editor rows, a settings row, the privacy card or the version line.
Loader {
    id: root
    property var entry: ({})
    property var view: null
    property var layoutControl: null
    property var overlaySettings: null
    property var editorTile: null
    readonly property var profile: view !== null ? view.profile : null
    readonly property var icons: ({
        "hd": "\u25a7", "settings": "\u2699", "sync": "\u21bb", "school": "\u2605", "logout": "\u21e5",
        "video_library": "\u25b6", "photo_library": "\u25a3", "download": "\u2913", "shield": "\u25c8"
    })
    sourceComponent: entry.kind === "heading" ? heading
                   : entry.kind === "layout" ? (layoutControl !== null ? layoutRow : accountSlot)
                   : entry.kind === "overlay" ? (overlaySettings !== null ? overlayRows : accountSlot)
                   : entry.kind === "editor" ? (editorTile !== null ? editorRow : accountSlot)
                   : entry.kind === "row" || entry.kind === "signout" ? settingsRow
                   : entry.kind === "card" ? privacyCard
                   : entry.kind === "version" ? versionLine
                   : accountSlot

    Component {
        id: heading
        Text {
            textFormat: Text.PlainText
            topPadding: 14
            bottomPadding: 2
            text: root.entry.title !== undefined ? root.entry.title : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Bold
        }
    }
    Component {
        id: layoutRow
        KorvelLayoutPreferenceControl {
            objectName: "profile-layout-control"
            control: root.layoutControl
        }
    }
    Component {
        id: overlayRows
        KorvelOverlaySettingsRows {
            objectName: "profile-overlay-settings"
            settings: root.overlaySettings
        }
    }
    Component {
        id: editorRow
        TiktokEditorSettingTile {
            tile: root.editorTile
        }
    }
    Component {
        id: settingsRow
        KorvelSettingsRow {
            objectName: root.entry.key !== undefined ? root.entry.key : ""
            iconText: root.entry.icon !== undefined && root.icons[root.entry.icon] !== undefined ? root.icons[root.entry.icon] : ""
            title: root.entry.title !== undefined ? root.entry.title : ""
            subtitle: root.entry.line !== undefined ? root.entry.line : ""
            tapAction: root.profile !== null && !root.profile.locked ? function() {
                if (root.entry.key === "getting-started") root.view.tutorial()
                else root.profile.activate(root.entry.key)
            } : null
        }
    }
    Component {
        id: privacyCard
        Rectangle {
            objectName: "privacy-card"
            height: cardColumn.implicitHeight + 32
            radius: 16
            color: "white"
            border.color: KorvelTheme.outlineVariant
            Column {
                id: cardColumn
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 10
                KorvelStatusPill {
                    label: root.entry.title !== undefined ? root.entry.title : ""
                    icon: "shield"
                    tone: "primary"
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.entry.line !== undefined ? root.entry.line : ""
                    wrapMode: Text.Wrap
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                }
            }
        }
    }
    Component {
        id: versionLine
        Text {
            topPadding: 24
            horizontalAlignment: Text.AlignHCenter
            text: root.entry.title !== undefined ? root.entry.title : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
        }
    }
    // Without a session the account tile stands here once it exists (the gate never builds that
    // case); a host row that is not given leaves no gap either.
    Component {
        id: accountSlot
        Item { height: 0 }
    }
}
