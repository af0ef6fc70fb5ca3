pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The photo-plan stage: own photos or AI photos, how many, what planning costs and the shot list.
// Everything comes from the model and goes back through it.
Column {
    id: root
    property StoryboardPageModel model: null
    readonly property bool enabledNow: root.model !== null && root.model.enabled
    spacing: 16

    KorvelPageStorage { id: sections }

    CreationIntro {
        width: root.width
        pill: "Plan photos"
        title: "Plan your photos"
        subtitle: "Choose AI photos or bring your own product photos."
    }

    CreationSurface {
        objectName: "own-photos-card"
        width: root.width
        height: ownColumn.implicitHeight + 36
        Column {
            id: ownColumn
            width: parent.width
            spacing: 10
            Text {
                text: "Already have photos?"
                font.family: KorvelTheme.fontFamily; font.pixelSize: 16; font.weight: Font.Bold
                color: KorvelTheme.onSurface
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Select photos of this product from your device. Your selected product and variant guide the text and arrows; photo planning and AI image generation are skipped."
                font.family: KorvelTheme.fontFamily; font.pixelSize: 13
                color: KorvelTheme.onSurfaceVariant
            }
            ControlExplanation {
                reason: root.model ? root.model.controlReason : ""
                accessibleName: "Use my own photos"
                Button {
                    objectName: "use-own-photos"
                    enabled: root.enabledNow
                    flat: true
                    text: "+  Use my own photos"
                    font.family: KorvelTheme.fontFamily
                    background: Rectangle {
                        radius: 12
                        color: "white"
                        border.width: 1
                        border.color: KorvelTheme.primary
                        opacity: parent.enabled ? 1 : 0.5
                    }
                    onClicked: if (root.model) root.model.useOwnPhotos()
                }
            }
        }
    }

    CreationSurface {
        objectName: "photo-count-card"
        width: root.width
        height: countColumn.implicitHeight + 36
        Column {
            id: countColumn
            width: parent.width
            spacing: 12
            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: root.model ? root.model.pills : []
                    delegate: KorvelStatusPill {
                        required property string modelData
                        required property int index
                        label: modelData
                        tone: index === 0 ? "primary" : "neutral"
                    }
                }
            }
            Text {
                text: "How many AI images?"
                font.family: KorvelTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold
                color: KorvelTheme.onSurface
            }
            Row {
                spacing: 8
                Repeater {
                    model: root.model ? root.model.counts : []
                    delegate: ControlExplanation {
                        id: chip
                        required property int modelData
                        readonly property bool chosen: root.model !== null && root.model.count === chip.modelData
                        reason: root.model ? root.model.controlReason : ""
                        accessibleName: String(chip.modelData)
                        Rectangle {
                            objectName: "count-chip-" + chip.modelData
                            width: 48; height: 36; radius: 18
                            enabled: root.enabledNow
                            opacity: enabled ? 1 : 0.5
                            color: chip.chosen ? "#F3EFFF" : "white"
                            border.width: chip.chosen ? 2 : 1
                            border.color: chip.chosen ? KorvelTheme.primary : "#E8E2DA"
                            Accessible.role: Accessible.Button
                            Accessible.name: String(chip.modelData)
                            Accessible.checked: chip.chosen
                            Text {
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: String(chip.modelData)
                                font.family: KorvelTheme.fontFamily; font.pixelSize: 14
                                font.weight: chip.chosen ? Font.Bold : Font.Normal
                                color: chip.chosen ? KorvelTheme.primary : KorvelTheme.onSurface
                            }
                            activeFocusOnTab: true
                            Keys.onReturnPressed: if (root.model) root.model.chooseCount(chip.modelData)
                            Keys.onEnterPressed: if (root.model) root.model.chooseCount(chip.modelData)
                            Keys.onSpacePressed: if (root.model) root.model.chooseCount(chip.modelData)
                            TapHandler { onTapped: if (root.model) root.model.chooseCount(chip.modelData) }
                        }
                    }
                }
            }
        }
    }

    CreationSurface {
        width: root.width
        height: costSection.implicitHeight
        innerSpacing: 0
        CreationSection {
            id: costSection
            objectName: "sequence-options"
            width: parent.width
            sectionId: "sequence-options"
            title: "Processing & cost"
            iconName: "receipt"
            subtitle: root.model ? root.model.costSummary : ""
            storage: sections
            Text {
                textFormat: Text.PlainText
                width: costSection.width - 32
                bottomPadding: 4
                wrapMode: Text.WordWrap
                text: root.model ? root.model.costText : ""
                font.family: KorvelTheme.fontFamily; font.pixelSize: 13
                color: KorvelTheme.onSurfaceVariant
            }
        }
    }

    CreationSurface {
        width: root.width
        height: shotSection.implicitHeight
        innerSpacing: 0
        CreationSection {
            id: shotSection
            objectName: "sequence-shots"
            width: parent.width
            sectionId: "sequence-shots"
            title: "Shot plan"
            iconName: "carousel"
            subtitle: root.model ? root.model.shotsSummary : ""
            storage: sections
            Column {
                width: shotSection.width - 32
                spacing: 10
                bottomPadding: 4
                Repeater {
                    model: root.model ? root.model.shots : []
                    delegate: Rectangle {
                        id: shotCard
                        required property var modelData
                        required property int index
                        objectName: "shot-card-" + index
                        width: parent.width
                        height: Math.max(60, shotTexts.implicitHeight + 24)
                        radius: 14
                        color: "#FBF9F7"
                        border.width: 1
                        border.color: "#EEE8E1"
                        Rectangle {
                            id: badge
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: 36; height: 36; radius: 10
                            color: "#F3EDE9"
                            Text {
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: shotCard.modelData.number
                                font.family: KorvelTheme.fontFamily; font.pixelSize: 13; font.weight: Font.Bold
                                color: KorvelTheme.onSurface
                            }
                        }
                        Column {
                            id: shotTexts
                            anchors.left: badge.right
                            anchors.leftMargin: 12
                            anchors.right: editButton.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 3
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                text: shotCard.modelData.title
                                elide: Text.ElideRight
                                font.family: KorvelTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold
                                color: KorvelTheme.onSurface
                            }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                text: shotCard.modelData.prompt
                                wrapMode: Text.WordWrap
                                maximumLineCount: 3
                                elide: Text.ElideRight
                                font.family: KorvelTheme.fontFamily; font.pixelSize: 12
                                color: KorvelTheme.onSurfaceVariant
                            }
                        }
                        ControlExplanation {
                            id: editButton
                            anchors.right: parent.right
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            reason: root.model ? root.model.controlReason : ""
                            accessibleName: "Edit shot"
                            ToolButton {
                                objectName: "edit-shot-" + shotCard.index
                                enabled: root.enabledNow
                                text: "✎"
                                font.pixelSize: 16
                                Accessible.name: "Edit shot"
                                ToolTip.visible: hovered
                                ToolTip.text: "Edit shot"
                                onClicked: if (root.model) root.model.editShot(shotCard.index)
                            }
                        }
                    }
                }
            }
        }
    }
}
