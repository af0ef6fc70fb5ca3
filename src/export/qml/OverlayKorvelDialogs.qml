// qmllint disable unqualified deferred-property-id
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// The Text & Arrows screen's sheet, preview and questions, each shown while its model says so.
// A tap outside or the back key answers no.
Item {
    id: root
    property var model: null
    // The route's scope, for the ordinary connection badge of the preview's bar.
    property var routeScope: null
    readonly property string question: root.model !== null ? root.model.question : ""

    // ---- "More options" ----
    KorvelReviewOptionsSheet {
        id: options
        objectName: "overlay-options-sheet"
        readonly property bool wanted: root.model !== null && root.model.optionsOpen
        onWantedChanged: wanted ? open() : close()
        onShownChanged: if (!shown && wanted) root.model.closeOptions()
        Repeater {
            // Made while the sheet shows: each change of the screen's model made them again.
            model: (options.wanted || options.shown) && root.model !== null ? root.model.optionRows : []
            delegate: ControlExplanation {
                id: optionWrap
                required property var modelData
                width: parent !== null ? parent.width : 0
                reason: modelData.reason
                showReason: !modelData.enabled
                KorvelSettingsRow {
                    objectName: modelData.key
                    width: optionWrap.width
                    title: modelData.label
                    iconText: modelData.key === "repair-arrow-placement" ? "✦" : ""
                    iconName: modelData.key === "repair-arrow-placement" ? "" : "content_copy"
                    tapAction: modelData.enabled ? function() { root.model.chooseOption(modelData.key) } : null
                }
            }
        }
    }

    // ---- Yes/no questions ----
    Popup {
        id: ask
        objectName: "overlay-question"
        parent: Overlay.overlay
        modal: true
        focus: true
        visible: root.question === "approval" || root.question === "newPlan"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: parent !== null ? Math.min(parent.width - 48, 440) : 440
        x: parent !== null ? (parent.width - width) / 2 : 0
        y: parent !== null ? Math.max(24, (parent.height - height) / 2) : 0
        padding: 24
        onClosed: if (root.question === "approval" || root.question === "newPlan") root.model.answer(false)
        background: Rectangle { radius: 24; color: "#FFF8F4" }
        contentItem: ColumnLayout {
            spacing: 16
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.model !== null ? root.model.questionTitle : ""
                wrapMode: Text.Wrap
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: "#1C1B1F"
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.model !== null ? root.model.questionText : ""
                wrapMode: Text.Wrap
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
                color: "#3F3944"
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    objectName: "overlay-question-no"
                    text: root.model !== null ? root.model.questionNo : ""
                    flat: true
                    onClicked: root.model.answer(false)
                }
                Button {
                    objectName: "overlay-question-yes"
                    text: root.model !== null ? root.model.questionYes : ""
                    highlighted: true
                    onClicked: root.model.answer(true)
                }
            }
        }
    }

    // ---- The photo chooser ----
    Popup {
        id: chooser
        objectName: "overlay-photo-chooser"
        parent: Overlay.overlay
        modal: true
        focus: true
        visible: root.question === "chooser"
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        x: parent !== null ? (parent.width - width) / 2 : 0
        y: parent !== null ? Math.max(12, (parent.height - height) / 2) : 0
        padding: 24
        onClosed: if (root.question === "chooser") root.model.answer(false)
        background: Rectangle { radius: 24; color: "#FFF8F4" }
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                textFormat: Text.PlainText
                text: root.model !== null ? root.model.questionTitle : ""
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 20
                font.weight: Font.Bold
                color: "#1C1B1F"
            }
            ListView {
                Layout.preferredWidth: Math.min(400, (chooser.parent !== null ? chooser.parent.width : 448) - 96)
                Layout.preferredHeight: Math.min(360, (chooser.parent !== null ? chooser.parent.height : 500) - 200)
                clip: true
                KorvelScrollActivity.notifies: true
                model: root.model !== null ? root.model.chooserRows : []
                delegate: CheckBox {
                    required property var modelData
                    text: modelData.label
                    checked: modelData.checked
                    font.family: KorvelTheme.fontFamily
                    onClicked: root.model.toggleChoice(modelData.id)
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button { text: "Cancel"; flat: true; onClicked: root.model.answer(false) }
                Button {
                    objectName: "overlay-chooser-plan"
                    text: "Plan selected photos"
                    highlighted: true
                    enabled: root.model !== null && root.model.chooserCanFinish
                    onClicked: root.model.answer(true)
                }
            }
        }
    }

    // ---- Placement notes ----
    KorvelPlacementNotesDialog {
        id: notes
        engine: root.model !== null ? root.model.notesEngine : 11
        photoCount: root.model !== null ? Math.max(1, root.model.notesPhotoCount) : 1
        readonly property bool wanted: root.question === "notes"
        onWantedChanged: if (wanted) ask()
        onPlanned: (text) => root.model.answerNotes(text)
        onCancelled: root.model.answer(false)
    }

    // ---- The zoom preview ----
    Popup {
        id: zoom
        objectName: "overlay-zoom-preview"
        parent: Overlay.overlay
        modal: true
        focus: true
        readonly property var card: root.model !== null ? root.model.zoomCard : ({})
        visible: zoom.card.id !== undefined
        closePolicy: Popup.CloseOnEscape
        x: 0
        y: 0
        width: parent !== null ? parent.width : 0
        height: parent !== null ? parent.height : 0
        padding: 0
        onClosed: if (zoom.card.id !== undefined) root.model.closeZoom()
        background: Rectangle { color: "#000000" }
        contentItem: Item {
            Rectangle {
                id: bar
                anchors.left: parent.left
                anchors.right: parent.right
                height: 56 + steps.height + 8
                color: "#F7F4F0"
                Button {
                    id: closeButton
                    objectName: "overlay-zoom-close"
                    x: 8
                    y: 8
                    text: "✕"
                    flat: true
                    ToolTip.text: "Close preview"
                    ToolTip.visible: hovered
                    onClicked: root.model.closeZoom()
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.left: closeButton.right
                    anchors.leftMargin: 8
                    anchors.right: zoomBadge.left
                    anchors.rightMargin: 12
                    y: 18
                    text: root.model !== null ? root.model.zoomTitle : ""
                    elide: Text.ElideRight
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: "#1C1B1F"
                }
                OverlayProcessingBadge {
                    id: zoomBadge
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    y: 4
                    width: implicitWidth
                    height: implicitHeight
                    model: root.model
                    routeScope: root.routeScope
                }
                CreationProgress {
                    id: steps
                    y: 56
                    width: Math.min(bar.width, 1000) - 40
                    anchors.horizontalCenter: parent.horizontalCenter
                    stepLabels: root.model !== null ? root.model.stepLabels : []
                    stepIndex: root.model !== null ? root.model.stepIndex : 0
                }
            }
            Item {
                id: stage
                anchors.top: bar.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                clip: true
                OverlayPhotoPreview {
                    id: zoomed
                    readonly property real fit: Math.min(stage.width / 9, stage.height / 16)
                    width: fit * 9
                    height: fit * 16
                    anchors.centerIn: parent
                    card: zoom.card
                    radius: 0
                    scale: 1
                }
                PinchHandler {
                    target: zoomed
                    minimumScale: 1
                    maximumScale: 4
                }
                WheelHandler {
                    target: zoomed
                    property: "scale"
                    targetScaleMultiplier: 1.1
                    onWheel: zoomed.scale = Math.max(1, Math.min(4, zoomed.scale))
                }
            }
        }
    }
}
