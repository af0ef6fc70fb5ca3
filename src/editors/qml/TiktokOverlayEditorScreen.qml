pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The TikTok-style editor's screen: a black page with the photo in a 9:16 frame, a top bar, a
// tool rail and a short-lived text menu over the photo, and under it the arrow tools, the text
// size controls and the dock with the photo strip and Done. Every decision is the view's.
FocusScope {
    id: root
    property TiktokOverlayEditorView editor: null
    property TiktokOverlayEditor page: null
    readonly property real chrome: root.page !== null ? root.page.routeChrome : 1
    readonly property bool landscape: root.width > root.height
    readonly property bool keysActive: root.editor !== null && !root.editor.busy && !root.editor.inlineEditing
    focus: true

    Keys.onPressed: (event) => {
        if (root.editor !== null && root.editor.handleKey(event.key, event.modifiers, event.isAutoRepeat))
            event.accepted = true
    }
    // Esc is the back button: out of the inline text editor, else closing (which may ask first).
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        if (root.editor === null || root.editor.busy) return
        if (root.editor.backAllowed()) root.editor.close()
        else root.editor.refusedBack()
    }

    // The page's chrome: everything but the photo fades with the route.
    Rectangle {
        objectName: "photo-editor-chrome"
        anchors.fill: parent
        color: "black"
        opacity: root.chrome
    }

    Column {
        id: body
        anchors.fill: parent

        // ---- the photo area
        Item {
            id: area
            width: body.width
            height: body.height - (lowerGutter.visible ? lowerGutter.height : 0)
                    - (sizeControls.visible ? sizeControls.height : 0) - (dock.visible ? dock.height : 0)
                    - (inlineSheet.visible ? inlineSheet.height : 0)
            readonly property var layout: root.editor !== null
                                          ? root.editor.photoArea(area.width, area.height, root.landscape, root.editor.arrowToolsShown)
                                          : ({ sidePanel: false, frameWidth: 1, frameHeight: 1, wide: false })
            readonly property bool outsideRail: area.layout.wide && root.editor !== null && !root.editor.inlineEditing

            Row {
                anchors.centerIn: parent
                spacing: 0

                Item {
                    id: frame
                    width: area.layout.frameWidth
                    height: area.layout.frameHeight

                    PhotoEditorImage {
                        id: shared
                        anchors.fill: parent
                        tag: root.editor !== null ? root.editor.model.photoTag : ""
                        flying: root.page !== null && root.page.routeMoving
                        progress: root.page !== null ? root.page.routeProgress : 1

                        Item {
                            id: canvas
                            objectName: "overlay-canvas"
                            anchors.fill: parent
                            clip: true
                            onWidthChanged: if (root.editor !== null) root.editor.setCanvasSize(width, height)
                            onHeightChanged: if (root.editor !== null) root.editor.setCanvasSize(width, height)
                            Component.onCompleted: if (root.editor !== null) root.editor.setCanvasSize(width, height)

                            EditorPhoto {
                                id: photo
                                anchors.fill: parent
                                model: root.editor !== null ? root.editor.model : null
                                fullSize: true
                            }
                            TiktokEditorPainter {
                                anchors.fill: parent
                                view: root.editor
                            }
                            ArrowProxyLinks {
                                anchors.fill: parent
                                model: root.editor !== null ? root.editor.model : null
                                visible: root.editor !== null && root.editor.tool === "arrow" && root.editor.model.hasArrow && !root.editor.previewing
                            }

                            readonly property bool gestures: root.editor !== null && !root.editor.busy
                                                             && !root.editor.previewing && !root.editor.inlineEditing
                            TapHandler {
                                enabled: canvas.gestures
                                onTapped: (point) => root.editor.tap(point.position.x, point.position.y)
                            }
                            DragHandler {
                                id: drag
                                target: null
                                enabled: canvas.gestures
                                dragThreshold: 4
                                maximumPointCount: 1
                                property point last: Qt.point(0, 0)
                                onActiveChanged: {
                                    if (active) {
                                        root.editor.pointerPressed(0)
                                        drag.last = Qt.point(0, 0)
                                        const p = drag.centroid.pressPosition
                                        root.editor.scaleStart(p.x, p.y, 1)
                                    } else {
                                        root.editor.scaleEnd(drag.centroid.velocity.x, drag.centroid.velocity.y)
                                        root.editor.pointerReleased(0)
                                    }
                                }
                                onTranslationChanged: {
                                    if (!active) return
                                    root.editor.scaleUpdate(translation.x - drag.last.x, translation.y - drag.last.y, 1, 0)
                                    drag.last = Qt.point(translation.x, translation.y)
                                }
                            }
                            // A two-finger twist turns the selected text.
                            PinchHandler {
                                id: pinch
                                target: null
                                enabled: canvas.gestures
                                minimumPointCount: 2
                                onActiveChanged: {
                                    if (active) {
                                        root.editor.pointerPressed(1)
                                        root.editor.pointerPressed(2)
                                        root.editor.scaleStart(pinch.centroid.position.x, pinch.centroid.position.y, 2)
                                    } else {
                                        root.editor.scaleEnd(0, 0)
                                        root.editor.pointerReleased(1)
                                        root.editor.pointerReleased(2)
                                    }
                                }
                                onUpdated: if (active) root.editor.scaleUpdate(0, 0, 2, pinch.rotation * Math.PI / 180)
                            }

                            Item {
                                anchors.fill: parent
                                visible: root.editor !== null && root.editor.tool === "arrow" && root.editor.model.hasArrow
                                         && !root.editor.previewing && !root.editor.inlineEditing
                                Repeater {
                                    model: [{ key: "start", label: "Start" }, { key: "curve", label: "Curve" }, { key: "end", label: "End" }]
                                    delegate: ArrowHandle {
                                        required property var modelData
                                        objectName: "arrow-handle-" + modelData.key
                                        model: root.editor !== null ? root.editor.model : null
                                        key: modelData.key
                                        label: modelData.label
                                        frame: canvas
                                        interactive: root.editor !== null && !root.editor.busy
                                    }
                                }
                            }
                        }

                        flight: PhotoEditorFlight {
                            anchors.fill: parent
                            model: root.editor !== null ? root.editor.model : null
                            photo: photo
                            progress: root.page !== null ? root.page.routeProgress : 1
                        }
                    }

                    // ---- over the photo
                    Item {
                        anchors.fill: parent
                        opacity: root.chrome

                        // Top bar
                        Item {
                            visible: root.editor !== null && !root.editor.previewing && !root.editor.inlineEditing
                            width: parent.width
                            height: 52
                            RoundButton {
                                objectName: "tiktok-close"
                                x: 8
                                y: 6
                                text: "‹"
                                font.pixelSize: 22
                                enabled: root.editor !== null && !root.editor.busy
                                ToolTip.text: "Close"
                                ToolTip.visible: hovered
                                onClicked: root.editor.close()
                            }
                            Rectangle {
                                visible: root.editor !== null && root.editor.pillShown(frame.width)
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: 12
                                height: 28
                                radius: 14
                                width: Math.min(pillText.implicitWidth + 36, frame.width - 120)
                                color: "#66000000"
                                Text {
                                    id: pillText
                                    textFormat: Text.PlainText
                                    anchors.centerIn: parent
                                    width: Math.min(implicitWidth, parent.width - 20)
                                    elide: Text.ElideRight
                                    text: "▣  " + (root.editor !== null ? root.editor.pillText : "")
                                    color: "white"
                                    font.pixelSize: 13
                                    font.bold: true
                                }
                            }
                            RoundButton {
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                y: 6
                                text: "⌨"
                                ToolTip.text: "Keyboard shortcuts"
                                ToolTip.visible: hovered
                                onClicked: if (root.page !== null) root.page.openShortcuts()
                            }
                        }

                        // Tool rail inside the frame
                        TiktokToolRail {
                            visible: !area.outsideRail && root.editor !== null && !root.editor.inlineEditing
                            editor: root.editor
                            x: parent.width - width
                            y: parent.height * 0.4
                            width: Math.max(parent.width * 0.22, 56)
                            height: parent.height * 0.56
                        }

                        // Text menu
                        Rectangle {
                            id: textMenu
                            objectName: "text-edit-menu"
                            visible: root.editor !== null && root.editor.textMenuShown
                            readonly property rect box: root.editor !== null && visible && root.editor.selected >= -1
                                                        ? root.editor.textMenuBox(frame.width, frame.height, 1) : Qt.rect(0, 0, 176, 44)
                            x: box.x
                            y: box.y
                            width: box.width
                            height: box.height
                            radius: 12
                            color: "#E6202020"
                            Row {
                                anchors.fill: parent
                                Button {
                                    objectName: "text-menu-edit"
                                    width: parent.width / 2
                                    height: parent.height
                                    flat: true
                                    text: "Edit"
                                    palette.buttonText: "white"
                                    onClicked: root.editor.openInlineEditor()
                                }
                                Button {
                                    objectName: "text-menu-delete"
                                    width: parent.width / 2
                                    height: parent.height
                                    flat: true
                                    text: "Delete"
                                    palette.buttonText: "#FF5252"
                                    onClicked: root.editor.deleteSelected()
                                }
                            }
                        }
                    }
                }

                // Tool rail in its own column
                TiktokToolRail {
                    visible: area.outsideRail
                    editor: root.editor
                    width: 76
                    height: frame.height
                    opacity: root.chrome
                }

                // Arrow tools beside the photo
                Column {
                    visible: area.layout.sidePanel
                    width: 340
                    anchors.verticalCenter: parent.verticalCenter
                    opacity: root.chrome
                    spacing: 8
                    TiktokArrowTools {
                        width: parent.width
                        editor: root.editor
                    }
                }
            }
        }

        // ---- under the photo
        TiktokArrowTools {
            id: lowerGutter
            visible: root.editor !== null && root.editor.arrowToolsShown && !root.landscape
            width: body.width
            editor: root.editor
            opacity: root.chrome
        }

        Item {
            id: sizeControls
            objectName: "text-size-controls"
            visible: root.editor !== null && root.editor.textSizeShown
            width: body.width
            height: 44
            opacity: root.chrome
            Row {
                anchors.centerIn: parent
                spacing: 8
                RoundButton {
                    text: "−"
                    enabled: root.editor !== null && !root.editor.busy
                    ToolTip.text: "Smaller text"
                    ToolTip.visible: hovered
                    onClicked: root.editor.resize(false)
                }
                Text {
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, body.width - 120)
                    elide: Text.ElideRight
                    text: "Drag to move · Use − / + for size"
                    color: "#CCFFFFFF"
                    font.pixelSize: 12
                }
                RoundButton {
                    text: "+"
                    enabled: root.editor !== null && !root.editor.busy
                    ToolTip.text: "Larger text"
                    ToolTip.visible: hovered
                    onClicked: root.editor.resize(true)
                }
            }
        }

        // The dock: the photo strip and, at its end, Done; as wide as the photo and its tools above,
        // under them.
        Item {
            id: dock
            objectName: "editor-bottom-dock"
            visible: root.editor !== null && !root.editor.previewing && !root.editor.inlineEditing
            width: body.width
            height: 74 + 12
            opacity: root.chrome
            Row {
                id: dockRow
                readonly property real composition: area.layout.frameWidth + (area.outsideRail ? 76 : 0)
                                                    + (area.layout.sidePanel ? 340 : 0)
                width: Math.min(parent.width - 16, Math.max(composition, 360))
                height: 74
                anchors.horizontalCenter: parent.horizontalCenter
                y: 6
                spacing: 10
                KorvelNavIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 22
                    height: 22
                    name: "image"
                    ink: "white"
                }
                ListView {
                    id: strip
                    width: dockRow.width - 22 - saveButton.width - 2 * dockRow.spacing
                    height: 74
                    orientation: ListView.Horizontal
                    spacing: 8
                    clip: true
                    model: root.editor !== null ? root.editor.totalSlides : 0
                    Behavior on contentX { enabled: !KorvelMotion.reduced; NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
                    delegate: Item {
                        id: thumb
                        required property int index
                        readonly property bool active: root.editor !== null && index === root.editor.activeSlideIndex
                        objectName: "slide-thumb-" + index
                        width: 44
                        height: 74
                        Text {
                            textFormat: Text.PlainText
                            visible: thumb.active
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "⌄"
                            color: "white"
                            font.pixelSize: 12
                            height: 14
                        }
                        Rectangle {
                            y: 16
                            width: 44
                            height: 56
                            radius: 8
                            clip: true
                            color: "#333333"
                            border.width: thumb.active ? 2.2 : 1
                            border.color: thumb.active ? "white" : "#40FFFFFF"
                            Behavior on border.width { enabled: !KorvelMotion.reduced; NumberAnimation { duration: 200 } }
                            // The active photo is the editor's own.
                            EditorPhoto {
                                visible: thumb.active
                                anchors.centerIn: parent
                                width: 44
                                height: 78
                                model: thumb.active && root.editor !== null ? root.editor.model : null
                            }
                            EditorSlideThumb {
                                visible: !thumb.active
                                anchors.fill: parent
                                preview: root.editor !== null && !thumb.active ? root.editor.thumbnail(thumb.index) : ({})
                            }
                            Rectangle {
                                anchors.fill: parent
                                visible: !thumb.active
                                color: "#59000000"
                                radius: 8
                            }
                            TapHandler {
                                enabled: !thumb.active && root.editor !== null && !root.editor.busy
                                onTapped: root.editor.selectPhoto(thumb.index)
                            }
                        }
                    }
                }
                Button {
                    id: saveButton
                    objectName: "overlay-save-button"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 132
                    height: 48
                    enabled: root.editor !== null && !root.editor.busy
                    Accessible.name: "Save photo and finish"
                    text: root.editor !== null && root.editor.busy ? "" : "Done"
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        running: root.editor !== null && root.editor.busy
                        visible: running
                    }
                    onClicked: root.editor.save()
                }
            }
        }

        // The inline text editor, while it is open
        Rectangle {
            id: inlineSheet
            objectName: "inline-text-editor"
            visible: root.editor !== null && root.editor.inlineEditing
            width: body.width
            height: 148
            color: "black"
            Row {
                width: Math.min(parent.width - 24, 720)
                height: 112
                y: 12
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                TextArea {
                    id: field
                    objectName: "inline-text-field"
                    width: parent.width - done.width - 10
                    height: parent.height
                    // Light text on a dark field: what is typed shows as it will on the photo.
                    background: Rectangle {
                        radius: 14
                        color: "#1F1F1F"
                        border.width: field.activeFocus ? 2 : 1
                        border.color: field.activeFocus ? "#FE2C55" : "#40FFFFFF"
                    }
                    wrapMode: TextEdit.Wrap
                    color: "white"
                    font.family: "KorvelCallout"
                    font.pixelSize: 18
                    font.bold: true
                    placeholderText: "Type your text…"
                    placeholderTextColor: "#88FFFFFF"
                    inputMethodHints: Qt.ImhMultiLine
                    enabled: root.editor !== null && !root.editor.busy
                    property bool applying: false
                    onTextChanged: if (!applying && root.editor !== null && root.editor.inlineEditing) root.editor.inlineTextChanged(text)
                    function apply(value, all) {
                        applying = true
                        text = value
                        applying = false
                        if (all) selectAll()
                        else cursorPosition = length
                    }
                }
                Button {
                    id: done
                    objectName: "inline-done"
                    text: "Done"
                    enabled: root.editor !== null && !root.editor.busy
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: root.editor.closeInlineEditor()
                }
            }
            Text {
                textFormat: Text.PlainText
                objectName: "inline-text-counter"
                anchors.top: parent.top
                anchors.topMargin: 128
                x: (parent.width - Math.min(parent.width - 24, 720)) / 2 + field.width - width
                text: root.editor !== null ? root.editor.inlineCounter(field.text) : ""
                color: "#99FFFFFF"
                font.pixelSize: 12
            }
        }
    }

    Connections {
        target: root.editor
        function onInlineFieldReset(text, selectAll) {
            field.apply(text, selectAll)
            field.forceActiveFocus()
        }
        function onStripScrollRequested(offset) { strip.contentX = offset }
        function onUnfocusText() { root.forceActiveFocus() }
    }
    onVisibleChanged: if (visible) root.forceActiveFocus()

    EditorCloseQuestion {
        editor: root.editor
        returnFocus: root
    }
}
