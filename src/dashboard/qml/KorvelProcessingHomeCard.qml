pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// A card of the "Continue creating" rail: the cover with the title, two more photos beside the
// status, the three-step tracker, where the project lives, and the open and versions buttons.
// `card` is one of the view's processingSummary cards.
KorvelProcessingBorder {
    id: root
    property var view: null
    property var card: ({})
    property string scope: ""
    property bool reducedMotion: false
    readonly property bool locked: view !== null && view.locked
    readonly property bool hasVersions: card.versionsLabel !== undefined && card.versionsLabel !== ""
    readonly property color statusColor: card.attention ? "#993A3D" : card.inProgress ? "#77511E" : "#6A45E8"
    objectName: card.borderKey !== undefined ? card.borderKey : ""
    animate: card.working === true && !reducedMotion
    ticking: visible

    Rectangle {
        anchors.fill: parent
        anchors.margins: 3
        radius: 18
        color: "white"
        border.color: "#E8E2DA"
        Column {
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 8

            // The cover: the first photo under a shade, the title and variant over it.
            Rectangle {
                width: parent.width
                height: 98
                radius: 10
                color: "#382E39"
                clip: true
                KorvelProcessingThumb {
                    anchors.fill: parent
                    view: root.view
                    scope: root.scope
                    projectId: root.card.id !== undefined ? root.card.id : ""
                    photo: root.card.photos !== undefined && root.card.photos.length > 0 ? root.card.photos[0] : ({})
                    thumbnailWidth: 384
                    color: "#382E39"
                    actionsEnabled: !root.locked
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.62) }
                        GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.08) }
                    }
                }
                Column {
                    x: 11
                    width: parent.width - 22
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 9
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        text: root.card.title !== undefined ? root.card.title : ""
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: "white"
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 19
                        font.weight: Font.Bold
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: text !== ""
                        width: parent.width
                        text: root.card.variant !== undefined ? root.card.variant : ""
                        elide: Text.ElideRight
                        color: "white"
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 12
                    }
                }
            }

            // Photos 2 and 3 beside the status and progress.
            Row {
                width: parent.width
                spacing: 3
                Repeater {
                    model: root.card.photoCount !== undefined ? Math.max(0, root.card.photoCount - 1) : 0
                    delegate: KorvelProcessingThumb {
                        required property int index
                        width: 30
                        height: 34
                        radius: 6
                        view: root.view
                        scope: root.scope
                        projectId: root.card.id
                        photo: root.card.photos[index + 1]
                        actionsEnabled: !root.locked
                    }
                }
                Item { width: 6; height: 1 }
                Column {
                    width: parent.width - 40 - 33 * Math.max(0, (root.card.photoCount || 0) - 1)
                    spacing: 2
                    Row {
                        width: parent.width
                        spacing: 6
                        Rectangle {
                            y: 5
                            width: 5
                            height: 5
                            radius: 2.5
                            color: root.statusColor
                        }
                        Text {
                            textFormat: Text.PlainText
                            width: parent.width - 11
                            text: root.card.step !== undefined ? root.card.step : ""
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: root.statusColor
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: root.card.progress !== undefined ? root.card.progress : ""
                        color: KorvelTheme.onSurfaceVariant
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 11
                    }
                }
            }

            // Photos, Text & Arrows, Export.
            Row {
                id: progressRow
                objectName: "processing-progress-" + (root.card.id !== undefined ? root.card.id : "")
                width: parent.width
                Repeater {
                    model: ["Photos", "Text & Arrows", "Export"]
                    delegate: Item {
                        id: stepItem
                        required property int index
                        required property var modelData
                        readonly property int step: root.card.currentStep !== undefined ? root.card.currentStep : 0
                        width: progressRow.width / 3
                        height: 32
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData + ", " + (index < step ? "completed" : index === step ? "current" : "upcoming")
                        Rectangle {
                            visible: stepItem.index > 0
                            x: 0
                            y: 6
                            width: parent.width / 2
                            height: 2
                            color: stepItem.index <= stepItem.step ? KorvelTheme.primary : "#E4E7EC"
                        }
                        Rectangle {
                            visible: stepItem.index < 2
                            x: parent.width / 2
                            y: 6
                            width: parent.width / 2
                            height: 2
                            color: stepItem.index < stepItem.step ? KorvelTheme.primary : "#E4E7EC"
                        }
                        Rectangle {
                            x: (parent.width - 14) / 2
                            width: 14
                            height: 14
                            radius: 7
                            color: stepItem.index === stepItem.step ? "white"
                                : stepItem.index < stepItem.step ? KorvelTheme.primary : "#E4E7EC"
                            border.width: stepItem.index === stepItem.step ? 2 : 1
                            border.color: stepItem.index === stepItem.step ? KorvelTheme.primary : "white"
                        }
                        Text {
                            textFormat: Text.PlainText
                            y: 18
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: (stepItem.index < stepItem.step ? "✓ " : "") + stepItem.modelData
                            elide: Text.ElideRight
                            color: stepItem.index === stepItem.step ? KorvelTheme.primary : KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 11
                            font.weight: stepItem.index === stepItem.step ? Font.Bold : Font.Normal
                        }
                    }
                }
            }

            // Where the project lives beside the open button; above the buttons with versions.
            Text {
                visible: root.hasVersions
                textFormat: Text.PlainText
                width: parent.width
                text: root.card.locationLabel !== undefined ? root.card.locationLabel : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 11
            }
            Row {
                width: parent.width
                spacing: 8
                layoutDirection: root.hasVersions ? Qt.RightToLeft : Qt.LeftToRight
                Text {
                    objectName: root.card.detailsKey !== undefined ? root.card.detailsKey : ""
                    visible: !root.hasVersions
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - buttons.width - 8
                    text: root.card.locationLabel !== undefined ? root.card.locationLabel : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 11
                }
                Row {
                    id: buttons
                    spacing: 8
                    KorvelDashboardButton {
                        visible: root.card.versionsLabel !== undefined && root.card.versionsLabel !== ""
                        height: 32
                        outlined: false
                        text: root.card.versionsLabel !== undefined ? root.card.versionsLabel : ""
                        enabled: !root.locked
                        onClicked: root.view.processingShowVersions(root.card.id)
                    }
                    KorvelDashboardButton {
                        objectName: root.card.openKey !== undefined ? root.card.openKey : ""
                        height: 34
                        filled: true
                        text: (root.card.openLabel !== undefined ? root.card.openLabel : "") + "  →"
                        enabled: !root.locked
                        onClicked: root.view.processingOpen(root.card.id, root.card.openTextReview === true)
                    }
                }
            }
        }
    }
}
