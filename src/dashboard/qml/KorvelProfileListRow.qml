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
                   : entry.kind === "account" ? accountTile
                   : accountSlot
    // The loaded row reads the entry and the host's rows through this loader.
    onLoaded: item.host = root

    Component {
        id: heading
        Text {
            property var host: null
            textFormat: Text.PlainText
            topPadding: 14
            bottomPadding: 2
            text: host?.entry?.title !== undefined ? host?.entry?.title : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Bold
        }
    }
    Component {
        id: layoutRow
        KorvelLayoutPreferenceControl {
            property var host: null
            objectName: "profile-layout-control"
            control: host?.layoutControl ?? null
        }
    }
    Component {
        id: overlayRows
        KorvelOverlaySettingsRows {
            property var host: null
            objectName: "profile-overlay-settings"
            settings: host?.overlaySettings ?? null
        }
    }
    Component {
        id: editorRow
        TiktokEditorSettingTile {
            property var host: null
            tile: host?.editorTile ?? null
        }
    }
    Component {
        id: settingsRow
        KorvelSettingsRow {
            property var host: null
            objectName: host?.entry?.key !== undefined ? host?.entry?.key : ""
            iconText: host?.entry?.icon !== undefined && host?.icons[host?.entry?.icon] !== undefined ? host?.icons[host?.entry?.icon] : ""
            title: host?.entry?.title !== undefined ? host?.entry?.title : ""
            subtitle: host?.entry?.line !== undefined ? host?.entry?.line : ""
            tapAction: host !== null && host.profile !== null && !host.profile.locked ? function() {
                if (host?.entry?.key === "getting-started") host.view.tutorial()
                else host.profile.activate(host?.entry?.key)
            } : null
        }
    }
    Component {
        id: privacyCard
        Rectangle {
            id: card
            property var host: null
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
                    label: card.host?.entry?.title !== undefined ? card.host?.entry?.title : ""
                    icon: "shield"
                    tone: "primary"
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: card.host?.entry?.line !== undefined ? card.host?.entry?.line : ""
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
            property var host: null
            topPadding: 24
            horizontalAlignment: Text.AlignHCenter
            text: host?.entry?.title !== undefined ? host?.entry?.title : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
        }
    }
    // Shown only without an account session: the row that opens the account page.
    Component {
        id: accountTile
        CloudAccountTile {
            property var host: null
            openAction: host !== null && host.profile !== null && !host.profile.locked ? function() {
                host.profile.activate("cloud-account-tile")
            } : null
        }
    }
    // A host row that is not given leaves no gap.
    Component {
        id: accountSlot
        Item {
            property var host: null
            height: 0
        }
    }
}
