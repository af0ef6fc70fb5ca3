pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// One slideshow's page of the batch review: the header with its name and photo counter, the
// status line, the looping photo carousel with its arrows and dots, the plan's progress bar, the
// error line and the action dock. `card` is its BatchPhotoReviewCard; every decision is its own.
Item {
    id: root
    property var card: null
    property string scope: ""
    property real bottomInset: 8
    readonly property bool ready: card !== null
    readonly property bool photoFirst: ready && card.photoFirst
    readonly property string projectId: ready ? card.projectId : ""

    // Handlers read `card` itself: `ready` may not have followed a new card yet.
    onWidthChanged: if (card !== null) card.setCardSize(width, height, 1)
    onHeightChanged: if (card !== null) card.setCardSize(width, height, 1)
    onCardChanged: if (card !== null) {
        card.setCardSize(width, height, 1)
        card.setArea(area.width, area.height)
    }

    // The classic layout's card surface.
    Rectangle {
        visible: root.ready && !root.photoFirst
        anchors.fill: parent
        anchors.bottomMargin: root.bottomInset
        radius: 18
        color: "white"
        border.color: KorvelTheme.outlineVariant
    }

    Column {
        id: header
        x: 16
        y: 8
        width: root.width - 32
        spacing: 4
        Item {
            width: parent.width
            height: Math.max(44, nameText.implicitHeight)
            Text {
                id: nameText
                objectName: "batch-review-name"
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - counter.width - 12 - (openButton.visible ? openButton.width + 6 : 0)
                text: root.ready ? root.card.name : ""
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: root.photoFirst ? 16 : 17
                font.weight: Font.Bold
                elide: Text.ElideRight
                wrapMode: root.photoFirst ? Text.NoWrap : Text.Wrap
                maximumLineCount: root.photoFirst ? 1 : 2
                ToolTip.visible: nameTap.hovered && root.photoFirst
                ToolTip.text: "Open slideshow & tools"
                HoverHandler { id: nameTap }
                TapHandler {
                    enabled: root.photoFirst && root.ready && root.card.openEnabled
                    onTapped: root.card.openHeader()
                }
            }
            Rectangle {
                id: counter
                objectName: "batch-review-photo-counter"
                anchors.right: openButton.visible ? openButton.left : parent.right
                anchors.rightMargin: openButton.visible ? 6 : 0
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(counterText.implicitWidth + 20, root.width * 0.48)
                height: 28
                radius: 14
                color: KorvelTheme.surfaceContainerHigh
                Text {
                    id: counterText
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width - 16)
                    text: root.ready ? root.card.counter : ""
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
            }
            ToolButton {
                id: openButton
                visible: root.ready && !root.photoFirst
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                enabled: root.ready && !root.card.approving
                text: "↗"
                ToolTip.visible: hovered
                ToolTip.text: "Open slideshow & tools"
                onClicked: root.card.openHeader()
            }
        }
        Text {
            visible: root.ready && !root.photoFirst
            textFormat: Text.PlainText
            width: parent.width
            text: root.ready ? root.card.homeLabel : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
            elide: Text.ElideRight
        }
        Text {
            objectName: "batch-review-status"
            visible: root.photoFirst
            textFormat: Text.PlainText
            width: parent.width
            text: root.ready ? root.card.status : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    // The carousel: the photos for the pager's position, nearest drawn last.
    Item {
        id: area
        objectName: "batch-review-photos-" + root.projectId
        anchors.top: header.bottom
        anchors.topMargin: 8
        anchors.bottom: footer.top
        anchors.bottomMargin: 8
        width: root.width
        clip: true
        onWidthChanged: if (root.card !== null) root.card.setArea(width, height)
        onHeightChanged: if (root.card !== null) root.card.setArea(width, height)
        Component.onCompleted: if (root.card !== null) root.card.setArea(width, height)

        KorvelKeyboard {
            id: keys
            objectName: "batch-review-keys-" + root.projectId
            anchors.fill: parent
            active: root.ready && root.card.active
            autofocus: false
            Accessible.name: "Batch review photos"
            onStep: (direction) => root.card.step(direction)
        }

        Repeater {
            model: root.ready ? root.card.placements : []
            delegate: Item {
                id: slot
                required property var modelData
                readonly property var photo: root.ready && modelData.photo < root.card.photos.length
                                             ? root.card.photos[modelData.photo] : ({})
                objectName: modelData.key
                x: modelData.clipLeft
                y: modelData.top
                width: modelData.clipRight - modelData.clipLeft
                height: modelData.height
                clip: true
                Rectangle {
                    x: slot.modelData.left - slot.modelData.clipLeft
                    width: slot.modelData.width
                    height: slot.modelData.height
                    radius: 15
                    color: "#F2EFF8"
                    clip: true
                    SavedPhotoReviewPreview {
                        anchors.fill: parent
                        visible: slot.photo.ready === true
                        scope: root.scope
                        choice: slot.photo.choice !== undefined ? slot.photo.choice : ({ kind: "plain", path: "", layersJson: "[]" })
                        KorvelCenterPreview.active: slot.photo.centered === true && slot.modelData.shade === 0
                    }
                    Column {
                        visible: slot.photo.ready !== true
                        anchors.centerIn: parent
                        spacing: 8
                        KorvelGlyph {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 36
                            height: 36
                            name: slot.photo.failed === true ? "error_outline" : "warning"
                            ink: KorvelTheme.onSurfaceVariant
                            visible: slot.photo.failed === true
                        }
                        KorvelNavIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 36
                            height: 36
                            name: "image"
                            ink: KorvelTheme.onSurfaceVariant
                            visible: slot.photo.failed !== true
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: slot.photo.failed === true ? "Needs attention" : "Photo on its way"
                            color: KorvelTheme.onSurfaceVariant
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                    Rectangle {
                        objectName: "batch-review-neighbor-tint"
                        visible: slot.modelData.shade > 0
                        anchors.fill: parent
                        color: "black"
                        opacity: slot.modelData.shade
                    }
                    Accessible.role: slot.photo.ready === true ? Accessible.Button : Accessible.Graphic
                    Accessible.name: slot.photo.label !== undefined ? slot.photo.label : ""
                    TapHandler {
                        enabled: root.ready && !root.card.approving && slot.photo.ready === true
                        onTapped: root.card.openPhoto(slot.modelData.photo)
                    }
                }
            }
        }

        // Horizontal drags anywhere over the photos move the pager. A swipe the photos took stays
        // theirs: the home's own horizontal swipe around them would take it at every other move,
        // and each hand-over ended the drag here and restarted it from a wrong translation.
        DragHandler {
            target: null
            enabled: root.ready && root.card.multi
            xAxis.enabled: true
            yAxis.enabled: false
            grabPermissions: PointerHandler.CanTakeOverFromItems | PointerHandler.CanTakeOverFromHandlersOfDifferentType
            property real lastX: 0
            property real endSpeed: 0
            onActiveChanged: {
                if (active) {
                    lastX = 0
                    root.card.dragStart()
                } else {
                    endSpeed = centroid.velocity.x
                }
            }
            onTranslationChanged: {
                if (!active) return
                root.card.dragUpdate(translation.x - lastX)
                lastX = translation.x
            }
            // A release flings at its last speed; a grab taken away settles on the nearest photo.
            onGrabChanged: (transition, point) => {
                if (transition === PointerDevice.UngrabExclusive) root.card.dragEnd(endSpeed)
                else if (transition === PointerDevice.CancelGrabExclusive) root.card.dragCancel()
            }
        }

        Repeater {
            model: root.ready && root.card.multi ? [[-1, "Previous photo", "chevron_left"], [1, "Next photo", "chevron_right"]] : []
            delegate: Rectangle {
                id: arrow
                required property var modelData
                objectName: modelData[0] < 0 ? "batch-photo-previous" : "batch-photo-next"
                x: modelData[0] < 0 ? 5 : area.width - width - 5
                y: (area.height - height) / 2
                width: 38
                height: 34
                radius: 12
                color: "white"
                opacity: enabled ? 0.94 : 0.5
                enabled: root.ready && !root.card.approving
                Accessible.role: Accessible.Button
                Accessible.name: modelData[1]
                KorvelNavIcon {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    name: arrow.modelData[2]
                }
                TapHandler {
                    enabled: arrow.enabled
                    onTapped: root.card.step(arrow.modelData[0])
                }
            }
        }

        Rectangle {
            objectName: "batch-review-photo-dots"
            visible: root.ready && root.card.showDots
            anchors.horizontalCenter: parent.horizontalCenter
            y: root.ready ? (area.height - root.card.photoHeight) / 2 + 9 : 0
            width: dots.implicitWidth + 14
            height: 13
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.36)
            Row {
                id: dots
                anchors.centerIn: parent
                spacing: 2
                Repeater {
                    model: root.ready ? root.card.slideCount : 0
                    delegate: Rectangle {
                        required property int index
                        width: 5
                        height: 5
                        radius: 2.5
                        color: "white"
                        opacity: root.card.index === index ? 1 : 0.54
                    }
                }
            }
        }
    }

    Column {
        id: footer
        x: 16
        width: root.width - 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.bottomInset + 8
        spacing: 8

        Text {
            visible: root.ready && !root.photoFirst
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.ready ? root.card.status : ""
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 2
        }
        Rectangle {
            objectName: "batch-review-progress"
            visible: root.ready && root.card.running
            width: parent.width
            height: 3
            radius: 3
            color: KorvelTheme.surfaceContainerHigh
            Rectangle {
                height: parent.height
                radius: 3
                color: KorvelTheme.primary
                width: root.ready && root.card.progress >= 0 ? parent.width * root.card.progress : parent.width * 0.3
                SequentialAnimation on x {
                    running: root.ready && root.card.running && root.card.progress < 0
                    loops: Animation.Infinite
                    NumberAnimation { from: 0; to: footer.width * 0.7; duration: 900 }
                    NumberAnimation { from: footer.width * 0.7; to: 0; duration: 900 }
                }
            }
        }
        Text {
            objectName: "batch-review-error"
            visible: text.length > 0
            textFormat: Text.PlainText
            width: parent.width
            text: root.ready ? root.card.error : ""
            color: KorvelTheme.schemeError
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }

        Row {
            objectName: "batch-review-action-dock"
            width: parent.width
            spacing: 8
            Column {
                width: parent.width
                spacing: 4
                Row {
                    visible: root.ready && root.card.approved
                    width: parent.width
                    spacing: 8
                    Button {
                        objectName: "batch-plan-" + root.projectId
                        width: (parent.width - 8) / 2
                        height: 52
                        text: root.ready ? root.card.planLabel : ""
                        icon.source: ""
                        enabled: root.ready && root.card.planEnabled
                        ToolTip.visible: hovered
                        ToolTip.text: text
                        onClicked: root.card.plan()
                    }
                    Button {
                        objectName: "batch-export-" + root.projectId
                        width: (parent.width - 8) / 2
                        height: 52
                        highlighted: true
                        text: root.ready ? root.card.exportLabel : ""
                        enabled: root.ready && root.card.exportEnabled
                        ToolTip.visible: hovered
                        ToolTip.text: text
                        onClicked: root.card.exportProject()
                    }
                }
                Button {
                    objectName: "batch-approve-" + root.projectId
                    visible: root.ready && !root.card.approved
                    width: parent.width
                    height: 52
                    highlighted: true
                    text: root.ready ? root.card.approveLabel : ""
                    enabled: root.ready && root.card.approveEnabled
                    onClicked: root.card.approve()
                    LoadingSpinner {
                        visible: root.ready && root.card.approving
                        anchors.verticalCenter: parent.verticalCenter
                        x: 18
                        width: 16
                        height: 16
                    }
                }
                Button {
                    objectName: "batch-check-" + root.projectId
                    visible: root.ready && root.card.checkShown
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    text: "Check saved plan · No new request"
                    enabled: root.ready && root.card.checkEnabled
                    onClicked: root.card.check()
                }
            }
        }
    }

    // The active card takes the keys, so the arrow keys step through its photos.
    Connections {
        target: root.card
        function onChanged() {
            if (root.card.active && !keys.activeFocus) keys.forceActiveFocus()
        }
    }
    Component.onCompleted: if (ready && card.active) keys.forceActiveFocus()
}
