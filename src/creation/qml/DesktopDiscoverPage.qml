import QtQuick
import QtQuick.Controls
import Korvel
// The results grid's cards are made by SliverPhotoRows in its own context and reach this page by id.
// qmllint disable unqualified

// Stage 1, product discovery: the heading, the search panel, the suggestion or sort chips, the
// result count or the empty panel, the results grid, "Load more products" and the note. It keeps
// no state: everything comes from the model and goes back through it.
Column {
    id: root
    property DesktopDiscoverPageModel model: null
    property real textScale: 1.0
    property Flickable viewport: null
    readonly property bool busy: root.model !== null && root.model.busy
    readonly property var cards: root.model ? root.model.cards : []
    signal overviewRequested(int index)
    spacing: 16

    CreationIntro {
        width: root.width
        pill: root.model ? root.model.eyebrow : ""
        title: "Find your product."
        subtitle: "Search TikTok Shop, paste a link, or browse a store."
    }

    DesktopDiscoverSearchPanel {
        width: root.width
        model: root.model
        textScale: root.textScale
    }

    // The route's remembered entries: picking one fills the search and runs it.
    InputHistorySuggestions {
        id: history
        width: root.width
        field: root.model ? root.model.historyField : "product_search"
        controlsEnabled: !root.busy
        ink: KorvelTheme.onSurface
        Connections {
            target: history.suggestions
            function onChosen(value) { if (root.model) root.model.remembered(value) }
        }
    }

    Flow {
        visible: root.model !== null && root.model.route === "Search"
        width: root.width
        spacing: 8
        Repeater {
            model: root.model ? root.model.suggestions : []
            delegate: ControlExplanation {
                id: chip
                required property string modelData
                reason: root.model ? root.model.controlReason : ""
                accessibleName: modelData
                Button {
                    text: chip.modelData
                    enabled: !root.busy
                    flat: true
                    onClicked: if (root.model) root.model.suggest(chip.modelData)
                }
            }
        }
    }

    Row {
        visible: root.model !== null && root.model.route === "Store"
        spacing: 8
        Repeater {
            model: [{ label: "Top products", sort: "top" }, { label: "New releases", sort: "new_releases" }]
            delegate: ControlExplanation {
                id: sortChip
                required property var modelData
                reason: root.model ? root.model.controlReason : ""
                accessibleName: modelData.label
                Button {
                    objectName: "sort-" + sortChip.modelData.sort
                    text: sortChip.modelData.label
                    enabled: !root.busy
                    checkable: true
                    checked: root.model !== null && root.model.sort === sortChip.modelData.sort
                    highlighted: checked
                    onClicked: if (root.model) root.model.chooseSort(sortChip.modelData.sort)
                }
            }
        }
    }

    Text {
        textFormat: Text.PlainText
        visible: root.cards.length > 0
        text: root.model ? root.model.countLine : ""
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: KorvelTheme.onSurface
    }

    CreationSurface {
        objectName: "discoverEmpty"
        visible: root.cards.length === 0
        width: root.width
        Column {
            width: parent.width
            spacing: 8
            Rectangle {
                width: 48; height: 48; radius: 16
                color: "#EEE8FB"
                Text { anchors.centerIn: parent; text: "\u2726"; color: KorvelTheme.primary; font.pixelSize: 22 }
            }
            Text { text: "Find something worth a closer look."; font.family: KorvelTheme.fontFamily; font.pixelSize: 17; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
            Text {
                width: parent.width
                text: "Search a product, paste its link, or browse a specific shop."
                wrapMode: Text.WordWrap
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
                color: KorvelTheme.onSurfaceVariant
            }
            ControlExplanation {
                reason: root.model ? root.model.controlReason : ""
                accessibleName: "Try a fictional demo product"
                Button {
                    objectName: "tryDemo"
                    text: "Try a fictional demo product"
                    flat: true
                    enabled: !root.busy
                    onClicked: if (root.model) root.model.demo()
                }
            }
        }
    }

    // Rows of equal cards over the column rule of the results grid, built near the viewport.
    SliverPhotoRows {
        id: grid
        objectName: "resultsGrid"
        visible: root.cards.length > 0
        width: root.width
        itemCount: root.cards.length
        columnsFor: function(w) { return root.model ? root.model.columns(w, root.textScale) : 1 }
        spacing: 16
        runSpacing: 16
        viewport: root.viewport
        estimatedRowHeight: cellWidth + 150
        delegate: Component {
            MobileDiscoverCard {
                id: cardView
                property int itemIndex: -1
                readonly property var entry: itemIndex >= 0 && itemIndex < root.cards.length ? root.cards[itemIndex] : ({})
                objectName: "card-" + (cardView.entry.key || "")
                card: cardView.entry
                photoScope: root.model ? root.model.photoScope : ""
                selectable: !root.busy
                onChosenNow: if (root.model) root.model.select(cardView.itemIndex)
                onOverview: root.overviewRequested(cardView.itemIndex)
            }
        }
    }

    ControlExplanation {
        visible: root.model !== null && root.model.loadMore
        reason: root.model ? root.model.controlReason : ""
        accessibleName: "Load more products"
        Button {
            objectName: "loadMore"
            text: "Load more products"
            enabled: !root.busy
            onClicked: if (root.model) root.model.more()
        }
    }

    Text {
        objectName: "discoverFooter"
        width: root.width
        text: "Suggested searches are curated prompts; results do not represent the entire marketplace."
        wrapMode: Text.WordWrap
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 11
        color: KorvelTheme.onSurfaceVariant
    }
}
