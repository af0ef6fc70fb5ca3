pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// The post copy sheet's column: intro, writing style, photos, notes and brand, the hashtag block,
// generation, the copy fields and the result line. Every control says why it is disabled.
ColumnLayout {
    id: root
    property var model: null
    readonly property bool ready: model !== null

    spacing: 12

    component Line: Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        font.family: KorvelTheme.fontFamily
        font.pixelSize: KorvelTheme.bodySize
        color: KorvelTheme.onSurfaceVariant
        wrapMode: Text.Wrap
        visible: text.length > 0
    }
    component Heading: Text {
        Layout.fillWidth: true
        font.family: KorvelTheme.fontFamily
        font.pixelSize: KorvelTheme.captionSize
        font.weight: Font.DemiBold
        color: KorvelTheme.onSurface
        wrapMode: Text.Wrap
    }

    Line {
        objectName: "captionIntro"
        text: root.ready ? root.model.intro : ""
        color: KorvelTheme.onSurface
    }

    Heading { text: "Writing style" }
    ControlExplanation {
        Layout.fillWidth: true
        reason: root.ready ? root.model.controlReason : ""
        ComboBox {
            objectName: "captionPersona"
            width: root.width
            model: root.ready ? root.model.personas : []
            currentIndex: root.ready ? root.model.personas.indexOf(root.model.persona) : 0
            enabled: root.ready && root.model.inputsEnabled
            font.family: KorvelTheme.fontFamily
            onActivated: index => root.model.persona = root.model.personas[index]
        }
    }

    Flow {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: root.ready ? root.model.photoChips : []
            delegate: ControlExplanation {
                id: photoChip
                required property var modelData
                reason: root.model.controlReason
                Button {
                    text: photoChip.modelData.label
                    checkable: true
                    checked: photoChip.modelData.selected
                    enabled: root.model.inputsEnabled
                    font.family: KorvelTheme.fontFamily
                    onClicked: root.model.togglePhoto(photoChip.modelData.id)
                }
            }
        }
    }
    Line {
        text: root.ready && !root.model.hasFinishedPhotos
              ? "Generate at least one slideshow photo first. You can still write and save a draft manually." : ""
    }

    Heading { text: "Confirmed notes (optional)" }
    ControlExplanation {
        Layout.fillWidth: true
        reason: root.ready ? root.model.controlReason : ""
        TextField {
            id: notes
            objectName: "captionNotes"
            width: root.width
            text: root.ready ? root.model.notesText : ""
            enabled: root.ready && root.model.inputsEnabled
            font.family: KorvelTheme.fontFamily
            onTextEdited: root.model.editNotes(text)
        }
    }
    Line {
        text: "Personal experience only if it is true. No medical or results claims."
        font.pixelSize: KorvelTheme.captionSize
    }
    Heading { text: "Brand hashtag (optional)" }
    ControlExplanation {
        Layout.fillWidth: true
        reason: root.ready ? root.model.controlReason : ""
        TextField {
            id: brand
            objectName: "captionBrand"
            width: root.width
            text: root.ready ? root.model.brandText : ""
            enabled: root.ready && root.model.inputsEnabled
            font.family: KorvelTheme.fontFamily
            onTextEdited: root.model.editBrand(text)
        }
    }
    InputHistorySuggestions {
        Layout.fillWidth: true
        field: "caption_notes"
        target: notes
        controlsEnabled: root.ready && root.model.inputsEnabled
    }
    InputHistorySuggestions {
        Layout.fillWidth: true
        field: "brand_tag"
        target: brand
        controlsEnabled: root.ready && root.model.inputsEnabled
    }

    // The hashtag block.
    ControlExplanation {
        visible: root.ready && root.model.tagsLoadFailed
        reason: root.ready ? root.model.controlReason : ""
        Button {
            objectName: "captionRetryTags"
            text: "\u21bb Retry loading hashtags"
            flat: true
            enabled: root.ready && root.model.retryTagsEnabled
            font.family: KorvelTheme.fontFamily
            onClicked: root.model.pressRetryTags()
        }
    }
    Heading { text: "Universal custom hashtags \u00b7 maximum 2" }
    Line {
        text: "Three AI tags (brand + two product tags), then your choices: five total at most. Save before the last photo finishes. Shared across projects and paired korvels. Empty slots stay empty."
        font.pixelSize: KorvelTheme.captionSize
    }
    Heading { text: "Custom hashtag 1" }
    ControlExplanation {
        Layout.fillWidth: true
        reason: root.ready ? root.model.controlReason : ""
        TextField {
            objectName: "captionTag1"
            width: root.width
            placeholderText: "#YourTag"
            text: root.ready ? root.model.tag1Text : ""
            enabled: root.ready && root.model.tagInputsEnabled
            font.family: KorvelTheme.fontFamily
            onTextEdited: root.model.editTag1(text)
        }
    }
    Line {
        text: "One tag; letters, numbers or underscores."
        font.pixelSize: KorvelTheme.captionSize
    }
    Heading { text: "Custom hashtag 2" }
    ControlExplanation {
        Layout.fillWidth: true
        reason: root.ready ? root.model.controlReason : ""
        TextField {
            objectName: "captionTag2"
            width: root.width
            placeholderText: "#YourSecondTag"
            text: root.ready ? root.model.tag2Text : ""
            enabled: root.ready && root.model.tagInputsEnabled
            font.family: KorvelTheme.fontFamily
            onTextEdited: root.model.editTag2(text)
        }
    }
    Flow {
        Layout.fillWidth: true
        spacing: 6
        Repeater {
            model: root.ready ? root.model.tagChips : []
            delegate: ControlExplanation {
                id: tagChip
                required property var modelData
                reason: tagChip.modelData.reason
                Button {
                    text: tagChip.modelData.tag
                    checkable: true
                    checked: tagChip.modelData.selected
                    enabled: tagChip.modelData.enabled
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: KorvelTheme.captionSize
                    onClicked: root.model.pressChip(tagChip.modelData.tag)
                }
            }
        }
    }
    ControlExplanation {
        reason: root.ready ? root.model.controlReason : ""
        Button {
            objectName: "captionSaveTags"
            text: "Save universal hashtags"
            flat: true
            enabled: root.ready && root.model.tagInputsEnabled
            font.family: KorvelTheme.fontFamily
            onClicked: root.model.pressSaveTags()
        }
    }

    ControlExplanation {
        Layout.fillWidth: true
        reason: root.ready ? root.model.generateReason : ""
        Button {
            id: generate
            objectName: "captionGenerate"
            width: root.width
            height: 48
            text: root.ready ? root.model.generateLabel : ""
            highlighted: true
            enabled: root.ready && root.model.generateEnabled
            font.family: KorvelTheme.fontFamily
            onClicked: root.model.pressGenerate()
            readonly property color labelInk: enabled ? KorvelTheme.onPrimary : "#968EA6"
            // The sparkle, then the label with where the request's job runs.
            contentItem: Item {
                implicitHeight: 24
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    KorvelNavIcon {
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        name: "auto_awesome"
                        ink: generate.labelInk
                    }
                    KorvelActionLabel {
                        objectName: "captionGenerateLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        label: generate.text
                        destination: root.ready ? root.model.generateDestination : ""
                        destinationDetail: root.ready ? root.model.generateDestinationDetail : ""
                        color: generate.labelInk
                    }
                }
            }
        }
    }
    Line {
        text: root.ready && !root.model.demo
              ? "Generating copy uses one billed Gemini text request with your selected photos and product references." : ""
        font.pixelSize: KorvelTheme.captionSize
    }
    Line {
        text: root.ready ? root.model.captionError : ""
        color: KorvelTheme.error
    }
    Line { text: root.ready ? root.model.refreshError : "" }

    Heading { text: "TikTok title (90 characters maximum)" }
    ControlExplanation {
        Layout.fillWidth: true
        reason: root.ready ? root.model.controlReason : ""
        TextArea {
            objectName: "captionTitle"
            width: root.width
            height: Math.max(implicitHeight, 64)
            wrapMode: TextEdit.Wrap
            text: root.ready ? root.model.titleText : ""
            enabled: root.ready && root.model.inputsEnabled
            font.family: KorvelTheme.fontFamily
            background: Rectangle { radius: 8; border.color: KorvelTheme.outlineVariant; color: "white" }
            onTextChanged: if (root.ready && text !== root.model.titleText) root.model.editTitle(text)
        }
    }
    Heading { text: "Description and hashtags (up to 4,000 characters)" }
    ControlExplanation {
        Layout.fillWidth: true
        reason: root.ready ? root.model.controlReason : ""
        TextArea {
            objectName: "captionDescription"
            width: root.width
            height: Math.min(Math.max(implicitHeight, 120), 260)
            wrapMode: TextEdit.Wrap
            text: root.ready ? root.model.descriptionText : ""
            enabled: root.ready && root.model.inputsEnabled
            font.family: KorvelTheme.fontFamily
            background: Rectangle { radius: 8; border.color: KorvelTheme.outlineVariant; color: "white" }
            onTextChanged: if (root.ready && text !== root.model.descriptionText) root.model.editDescription(text)
        }
    }
    Line {
        text: "The AI is instructed to avoid medical claims. There is no separate claims check."
        font.pixelSize: KorvelTheme.captionSize
    }
    Line {
        objectName: "captionMessage"
        text: root.ready ? root.model.message : ""
        color: KorvelTheme.onSurface
        font.weight: Font.DemiBold
    }
}
