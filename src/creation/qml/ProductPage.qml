pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// Stage 2, the product: the gallery with the listing photos and the panel with the title, the
// variant field and the three sections; side by side (4 : 6) unless narrow.
Column {
    id: root
    property ProductPageView model: null
    property bool narrow: false
    readonly property var page: root.model ? root.model.page : ({})
    readonly property bool busy: root.model !== null && root.model.busy
    property bool variantByKeys: false
    signal previewRequested(int index)
    spacing: 20

    CreationIntro {
        width: root.width
        pill: "Product"
        title: "Confirm your product"
        subtitle: "Choose the exact variant. Your selection stays consistent across photos."
    }

    Grid {
        width: root.width
        columns: root.narrow ? 1 : 2
        columnSpacing: 36
        rowSpacing: 24
        Column {
            id: gallery
            width: root.narrow ? root.width : (root.width - 36) * 0.4
            spacing: 12
            Rectangle {
                width: parent.width
                height: root.narrow ? width / 1.25 : width
                radius: 18
                color: "#F5F2EE"
                clip: true
                KorvelPhotoView {
                    objectName: "mainPhoto"
                    anchors.fill: parent
                    scope: root.model ? root.model.photoScope : ""
                    path: root.page.mainPhoto || ""
                }
            }
            ListView {
                width: parent.width
                height: 74
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: root.page.references || []
                delegate: Rectangle {
                    id: thumb
                    required property int index
                    required property string modelData
                    width: 74; height: 74; radius: 9
                    color: "#F5F2EE"
                    clip: true
                    KorvelPhotoView { anchors.fill: parent; scope: root.model ? root.model.photoScope : ""; path: thumb.modelData }
                    activeFocusOnTab: true
                    Keys.onReturnPressed: root.previewRequested(thumb.index)
                    Keys.onEnterPressed: root.previewRequested(thumb.index)
                    Keys.onSpacePressed: root.previewRequested(thumb.index)
                    TapHandler { onTapped: root.previewRequested(thumb.index) }
                }
            }
        }
        CreationSurface {
            width: root.narrow ? root.width : (root.width - 36) * 0.6
            Column {
                width: parent.width
                spacing: 0
                KorvelStatusPill {
                    visible: root.page.demo === true
                    tone: "primary"
                    label: "DEMO · fictional product, illustrated images"
                }
                Item { visible: root.page.demo === true; width: 1; height: 16 }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.page.title || ""
                    wrapMode: Text.WordWrap
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 24
                    font.weight: Font.Bold
                    color: KorvelTheme.onSurface
                }
                Item { width: 1; height: 12 }
                Text {
                    textFormat: Text.PlainText
                    visible: text.length > 0
                    width: parent.width
                    text: root.page.byline || ""
                    wrapMode: Text.WordWrap
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: KorvelTheme.onSurfaceVariant
                }
                Item { width: 1; height: 24 }
                Text { text: "Confirm the product variant"; font.family: KorvelTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
                Item { width: 1; height: 10 }
                Text {
                    visible: root.page.hasChoices !== true
                    width: parent.width
                    text: "No variant options were supplied. Review the gallery and confirm the product as pictured."
                    wrapMode: Text.WordWrap
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: KorvelTheme.onSurfaceVariant
                }
                ControlExplanation {
                    visible: root.page.hasChoices === true
                    reason: root.page.variantReason || ""
                    accessibleName: "Product variant"
                    Column {
                        width: gallery.width > 0 && !root.narrow ? (root.width - 36) * 0.6 - 36 : root.width - 36
                        spacing: 6
                        // Keyed by product and variant: a change of either builds a fresh field.
                        Repeater {
                            model: [root.page.variantKey || ""]
                            delegate: ComboBox {
                                id: variantField
                                required property string modelData
                                objectName: modelData
                                width: parent.width
                                height: 44
                                enabled: root.page.variantEnabled === true
                                model: root.page.choices || []
                                textRole: "name"
                                valueRole: "id"
                                displayText: currentIndex < 0 ? "Choose a color / size / option" : currentText
                                Component.onCompleted: {
                                    currentIndex = indexOfValue(root.page.variant || "")
                                    // A choice by the keyboard keeps the keys on the field it built.
                                    if (root.variantByKeys) {
                                        root.variantByKeys = false
                                        forceActiveFocus(Qt.OtherFocusReason)
                                    }
                                }
                                background: Rectangle {
                                    implicitHeight: 44
                                    radius: 10
                                    color: root.page.variantFilled === true ? "#EFEDEA" : "white"
                                    border.color: "#DDD6CE"
                                }
                                onActivated: {
                                    root.variantByKeys = activeFocus
                                    if (root.model) root.model.changeVariant(currentValue)
                                }
                            }
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width
                            text: root.page.variantHelp || ""
                            wrapMode: Text.WordWrap
                            maximumLineCount: 4
                            elide: Text.ElideRight
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 12
                            color: KorvelTheme.onSurfaceVariant
                        }
                    }
                }
                Item { width: 1; height: 20 }
                KorvelReviewSection {
                    width: parent.width
                    objectName: "section-included"
                    title: "What\u2019s included"
                    icon: "\u25A4"
                    sectionKey: "product-included-" + (root.page.productId || "")
                    Column {
                        width: parent.width
                        spacing: 8
                        Text { textFormat: Text.PlainText; text: root.page.includedName || ""; font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
                        Text { width: parent.width; wrapMode: Text.WordWrap; text: "Check the selected option and listing photos for the exact items included. Only details supplied by the listing are shown."; font.family: KorvelTheme.fontFamily; font.pixelSize: 12; color: KorvelTheme.onSurfaceVariant }
                    }
                }
                KorvelReviewSection {
                    width: parent.width
                    objectName: "section-references"
                    title: "Reference photos"
                    icon: "\u25A3"
                    sectionKey: "product-references-" + (root.page.productId || "")
                    Column {
                        width: parent.width
                        spacing: 8
                        Text { textFormat: Text.PlainText; width: parent.width; wrapMode: Text.WordWrap; text: root.page.referencesLine || ""; font.family: KorvelTheme.fontFamily; font.pixelSize: 13; color: KorvelTheme.onSurface }
                        Text { visible: root.page.anchorNote === true; width: parent.width; wrapMode: Text.WordWrap; text: "Your selected variant photo anchors the color and option."; font.family: KorvelTheme.fontFamily; font.pixelSize: 12; color: KorvelTheme.onSurfaceVariant }
                        ControlExplanation {
                            visible: root.page.reviewReferences === true
                            reason: root.model ? root.model.controlReason : ""
                            accessibleName: "Review reference photos"
                            Button { objectName: "reviewReferences"; text: "Review reference photos"; flat: true; enabled: !root.busy; onClicked: if (root.model) root.model.reviewReferences() }
                        }
                    }
                }
                KorvelReviewSection {
                    width: parent.width
                    objectName: "section-information"
                    title: "Product information"
                    icon: "i"
                    sectionKey: "product-information-" + (root.page.productId || "")
                    Column {
                        width: parent.width
                        spacing: 8
                        Text { width: parent.width; wrapMode: Text.WordWrap; text: "Review shapes, color, labels, and packaging after generation. Image models may alter fine details."; font.family: KorvelTheme.fontFamily; font.pixelSize: 12; color: KorvelTheme.onSurfaceVariant }
                        Button { visible: root.page.copyLink === true; objectName: "copySourceLink"; text: "\u2197  Copy source link"; flat: true; onClicked: if (root.model) root.model.copySourceLink() }
                        ControlExplanation {
                            visible: root.page.browseShop === true
                            reason: root.model ? root.model.controlReason : ""
                            accessibleName: "Browse this shop"
                            Button { objectName: "browseShop"; text: "Browse this shop"; flat: true; enabled: !root.busy; onClicked: if (root.model) root.model.browseShop() }
                        }
                    }
                }
            }
        }
    }
}
