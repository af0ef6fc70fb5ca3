pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The home page: the create card, the library shortcuts, the batch row, the resume, tour and
// set-up cards, the recent slideshows and the inspirations. `view` is a DashboardView.
Flickable {
    id: root
    property var view: null
    property bool wide: false
    readonly property bool ready: view !== null
    readonly property real pageWidth: Math.min(width - 40, 1120)
    readonly property bool locked: ready && view.locked
    contentHeight: page.implicitHeight + 16 + 82
    clip: true

    Column {
        id: page
        x: (root.width - root.pageWidth) / 2
        y: 8
        width: root.pageWidth
        spacing: 12

        // The create card.
        KorvelCard {
            objectName: "korvel-create-hero"
            width: parent.width
            height: heroRow.implicitHeight + 2 * spacing
            spacing: root.wide ? 32 : 22
            radius: 24
            fill: "#2E1F66"
            borderColor: "#2E1F66"
            tappable: !root.locked
            onTapped: root.view.create()
            Row {
                id: heroRow
                width: parent.width
                Column {
                    width: parent.width - plus.width
                    spacing: 8
                    Rectangle {
                        width: pillText.implicitWidth + 18
                        height: 24
                        radius: 12
                        color: Qt.rgba(1, 1, 1, 0.16)
                        Text {
                            id: pillText
                            anchors.centerIn: parent
                            text: "YOUR NEXT GREAT POST"
                            color: "white"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 11
                            font.weight: Font.Bold
                            font.letterSpacing: 0.8
                        }
                    }
                    Text {
                        text: "Create your\nslideshow"
                        color: "white"
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: root.wide ? 36 : 29
                        font.weight: Font.ExtraBold
                        lineHeight: 1.05
                    }
                    Text {
                        width: parent.width - 12
                        text: "Turn a TikTok Shop product into a coordinated 9:16 story."
                        wrapMode: Text.Wrap
                        color: Qt.rgba(1, 1, 1, 0.8)
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                    }
                }
                Rectangle {
                    id: plus
                    width: root.wide ? 78 : 60
                    height: width
                    radius: 18
                    anchors.verticalCenter: parent.verticalCenter
                    color: "#CDBEFF"
                    Text {
                        anchors.centerIn: parent
                        text: "+"
                        color: "#2E1F66"
                        font.pixelSize: plus.width * 0.55
                        font.weight: Font.Bold
                    }
                }
            }
        }

        // "Photo library" and "Exports".
        Row {
            width: parent.width
            spacing: 8
            Repeater {
                model: ["Photo library", "Exports"]
                delegate: KorvelDashboardButton {
                    required property var modelData
                    width: (page.width - 8) / 2
                    text: modelData
                    enabled: !root.locked
                    onClicked: root.view.openSection(modelData === "Exports" ? "Exports" : "Photos")
                }
            }
        }

        // The batch row.
        KorvelCard {
            width: parent.width
            height: batchColumn.implicitHeight + 28
            spacing: 14
            tappable: !root.locked
            onTapped: root.view.openSection("Batch")
            Column {
                id: batchColumn
                spacing: 2
                Text {
                    text: "Batch Korvel"
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
                Text {
                    text: "Queue multiple slideshows and review together"
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                }
            }
        }

        // Resume.
        KorvelCard {
            visible: root.ready && root.view.showResume
            width: parent.width
            height: 72
            spacing: 14
            fill: "#F3EEFF"
            tappable: !root.locked
            onTapped: root.view.resume()
            Column {
                width: parent.width - 80
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    text: root.ready ? root.view.resumeTitle : ""
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.ready ? root.view.resumeLine : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                }
            }
            Text {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Resume"
                color: KorvelTheme.primary
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.Bold
            }
        }

        // "Continue creating": the slideshows in progress or unfinished.
        KorvelProcessingRail {
            objectName: "processingSummary"
            width: parent.width
            view: root.view
            scope: root.ready ? root.view.scope : ""
        }

        // The quick tour.
        KorvelCard {
            objectName: "tourCard"
            visible: root.ready && root.view.showTour
            width: parent.width
            height: tourColumn.implicitHeight + 32
            fill: "#F3EEFF"
            Column {
                id: tourColumn
                width: parent.width
                spacing: 6
                Text {
                    text: "Quick tour"
                    color: KorvelTheme.primary
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.Bold
                }
                Text {
                    text: "A quick tour of your korvel"
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    text: "From your first product to a ready-to-post slideshow in three steps."
                    wrapMode: Text.Wrap
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                }
                KorvelDashboardButton {
                    text: "Show me how"
                    onClicked: root.view.tutorial()
                }
            }
            KorvelDashboardButton {
                anchors.right: parent.right
                text: "✕"
                outlined: false
                onClicked: root.view.dismissTutorial()
                Accessible.name: "Dismiss quick start"
            }
        }

        // Set-up while not connected.
        KorvelCard {
            objectName: "setupCard"
            visible: root.ready && root.view.showSetup
            width: parent.width
            height: 72
            spacing: 14
            Text {
                width: parent.width - 110
                anchors.verticalCenter: parent.verticalCenter
                text: "Connect your korvel to find products and generate photos."
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
            }
            KorvelDashboardButton {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                objectName: "setup-card-button"
                filled: true
                text: "Set up"
                enabled: !root.locked
                onClicked: root.view.openSettings()
            }
        }

        KorvelHomeSectionHeading {
            readonly property var layout: root.ready ? root.view.headingLayout(title, action, width) : ({})
            width: parent.width
            title: "Recent slideshows"
            action: "View all"
            titleSize: layout.titleSize !== undefined ? layout.titleSize : 19
            stacked: layout.stacked === true
            enabled: !root.locked
            onTapped: root.view.openSection("Projects")
        }

        // The recent grid, or the empty canvas.
        Grid {
            id: recent
            objectName: "recentGrid"
            // A RecentTilesModel: a changed slideshow changes its own tile only.
            readonly property var tiles: root.ready ? root.view.recentTileRows : null
            visible: tiles !== null && tiles.count > 0
            width: parent.width
            columns: root.ready ? root.view.recentColumns(width) : 1
            spacing: 10
            Repeater {
                model: recent.tiles
                delegate: KorvelRecentTile {
                    required tile
                    required property int index
                    width: (recent.width - 10 * (recent.columns - 1)) / recent.columns
                    height: 88
                    scope: root.ready ? root.view.scope : ""
                    enabled: !root.locked
                    onTapped: root.view.openTile(index)
                    onVersionsTapped: root.view.showVersions(index)
                }
            }
        }
        KorvelCard {
            objectName: "emptyCanvas"
            visible: root.ready && recent.tiles !== null && recent.tiles.count === 0
            width: parent.width
            height: emptyColumn.implicitHeight + 40
            Column {
                id: emptyColumn
                width: Math.min(parent.width, 320)
                x: (parent.width - width) / 2
                spacing: 8
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "A fresh canvas"
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Your saved slideshows will live here."
                    wrapMode: Text.Wrap
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                }
                KorvelDashboardButton {
                    visible: root.ready && root.view.emptyShowsAction
                    anchors.horizontalCenter: parent.horizontalCenter
                    filled: true
                    text: "+  Create your first slideshow"
                    onClicked: root.view.create()
                }
            }
        }

        Text {
            topPadding: 12
            text: "A little inspiration"
            color: KorvelTheme.onSurface
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 19
            font.weight: Font.Bold
        }
        Grid {
            id: inspirations
            width: parent.width
            columns: root.ready ? root.view.inspirationColumns(width) : 2
            spacing: 12
            Repeater {
                model: root.ready ? root.view.inspirations : []
                delegate: Rectangle {
                    id: tile
                    required property var modelData
                    required property int index
                    width: (inspirations.width - 12 * (inspirations.columns - 1)) / inspirations.columns
                    height: 120
                    radius: 18
                    color: modelData.tint
                    Column {
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 6
                        Rectangle {
                            width: 32
                            height: 32
                            radius: 10
                            color: Qt.rgba(1, 1, 1, 0.6)
                            KorvelInspirationIcon {
                                anchors.centerIn: parent
                                width: 20
                                height: 20
                                name: tile.modelData.icon
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: tile.modelData.title
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: KorvelTheme.onSurface
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.Bold
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: tile.modelData.scene
                            elide: Text.ElideRight
                            color: KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                    activeFocusOnTab: !root.locked || activeFocus
                    Keys.onReturnPressed: root.view.showInspiration(tile.index)
                    Keys.onEnterPressed: root.view.showInspiration(tile.index)
                    Keys.onSpacePressed: root.view.showInspiration(tile.index)
                    TapHandler {
                        enabled: !root.locked
                        onTapped: root.view.showInspiration(tile.index)
                    }
                }
            }
        }
    }
}
