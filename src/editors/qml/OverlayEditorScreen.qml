pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The classic editor screen itself, built once the editor exists (OverlayEditor.qml holds it).
KorvelKeyboard {
    id: keys
    objectName: "editorKeys"
    // The editor's view; the stand-in keeps a screen built alone (a preview) quiet.
    property var editor: standIn
    QtObject {
        id: standIn
        property var model: null
        property string title: "Text & arrows"
        property string leadingLabel: "Close editor"
        property string photoLabel: ""
        property bool expandToggleShown: true
        property string expandTooltip: "Expand editor"
        property bool expanded: false
        property bool toolsOpen: false
        property bool panMode: false
        property bool cleanPreview: false
        property bool showSafeZones: true
        property bool busy: false
        property bool keysActive: false
        property string disabledReason: ""
        property string zoomLabel: "100%"
        property matrix4x4 zoomMatrix: Qt.matrix4x4()
        property var quickToolIds: []
        property var quickTools: ({})
        property var sliders: []
        property string heading: "Text selected"
        property bool sourceChanged: false
        property int calloutCount: 0
        property int selected: -1
        property bool hasSelection: false
        property bool hasArrow: false
        property string tool: "text"
        property string arrowHandle: "end"
        property string text: ""
        property string textCounter: "0/180"
        property string error: ""
        property bool confirmingClose: false
        function backAllowed() { return true }
        function body(width, height, expanded, toolsOpen) {
            return { toolsBeside: width >= 800, toolsShown: true, scrolls: width < 800,
                     photoRowHeight: Math.min(0.62 * height, (width - 72) * 16 / 9), toolsHeight: 0, zoomBar: false }
        }
        signal changed()
        signal clearTextField()
        signal scrollToTools()
        signal unfocusText()
        signal resetTools()
        function beginEdit() {}
        function endEdit() {}
        function canvasHeight(width, height) { return Math.max(40, Math.min(height - 24, (width - 24) * 16 / 9)) }
    }
        autofocus: true
    active: keys.editor.keysActive
        onStep: (direction) => keys.editor.step(direction)
        onHistory: (redo) => keys.editor.history(redo)
    // Esc is the back button: out of the expanded layout, else closing (which may ask first).
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        if (keys.editor.busy || keys.editor.model === null) return
        if (keys.editor.backAllowed()) keys.editor.close()
        else keys.editor.refusedBack()
    }
    // The screen comes over two turns while the route's fade still hides it: the bars and the
    // canvas first, the quick tools in the next.
    property bool later: false
    Timer {
        interval: 0
        running: !keys.later
        onTriggered: keys.later = true
    }

    component IconTool: ControlExplanation {
        id: tool
        property string icon: ""
        property string tip: ""
        property bool available: true
        property bool checked: false
        property real size: 44
        signal activated()
        accessibleName: tip
        ToolButton {
            id: button
            width: tool.size
            height: tool.size
            enabled: tool.available
            checkable: false
            highlighted: tool.checked
            Accessible.name: tool.tip
            ToolTip.text: tool.tip
            ToolTip.visible: hovered
            ToolTip.delay: 400
            onClicked: tool.activated()
            contentItem: Item {
                EditorToolIcon {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    name: tool.icon
                    ink: tool.available ? KorvelTheme.foreground : KorvelTheme.mutedForeground
                    opacity: tool.available ? 1 : 0.5
                }
            }
            background: Rectangle {
                radius: 12
                color: tool.checked ? KorvelTheme.accent : button.hovered && tool.available ? KorvelTheme.card : "transparent"
            }
        }
    }

    component Chip: Button {
        id: chip
        property bool chosen: false
        flat: true
        padding: 8
        leftPadding: 12
        rightPadding: 12
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
        contentItem: Text {
            textFormat: Text.PlainText
            text: chip.text
            font: chip.font
            color: chip.enabled ? (chip.chosen ? "white" : KorvelTheme.foreground) : KorvelTheme.mutedForeground
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitHeight: 34
            radius: 17
            color: chip.chosen ? KorvelTheme.accent : KorvelTheme.card
            border.color: chip.chosen ? KorvelTheme.accent : "#3a3b44"
            border.width: 1
        }
    }

    component Note: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 13
        lineHeight: 1.25
        color: KorvelTheme.mutedForeground
    }


        // ---- top bar
        Rectangle {
            id: topBar
            objectName: "editorTopBar"
            width: parent.width
            height: 60
            color: KorvelTheme.surface

            Row {
                id: leading
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                IconTool {
                    objectName: "leadingButton"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: keys.editor.expanded && keys.editor.leadingLabel !== "Close editor" ? "back" : "close"
                    tip: keys.editor.leadingLabel
                    available: !keys.editor.busy
                    reason: keys.editor.disabledReason
                    onActivated: keys.editor.leadingLabel === "Close editor" ? keys.editor.close() : keys.editor.toggleExpanded()
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: topBar.width - leading.x - trailing.width - 72
                    Text {
                        textFormat: Text.PlainText
                        objectName: "editorTitle"
                        width: parent.width
                        text: keys.editor.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 18
                        font.weight: Font.DemiBold
                        color: KorvelTheme.foreground
                    }
                    Text {
                        textFormat: Text.PlainText
                        width: parent.width
                        visible: keys.editor.photoLabel.length > 0
                        text: keys.editor.photoLabel
                        elide: Text.ElideRight
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 12
                        color: KorvelTheme.mutedForeground
                    }
                }
            }

            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                IconTool {
                    objectName: "previewToggle"
                    anchors.verticalCenter: parent.verticalCenter
                    icon: keys.editor.cleanPreview ? "controls" : "preview"
                    tip: keys.editor.cleanPreview ? "Show editing controls" : "Clean preview"
                    checked: keys.editor.cleanPreview
                    onActivated: keys.editor.setCleanPreview(!keys.editor.cleanPreview)
                }
                IconTool {
                    objectName: "expandToggle"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: keys.editor.expandToggleShown
                    icon: keys.editor.expanded ? "collapse" : "expand"
                    tip: keys.editor.expandTooltip
                    available: !keys.editor.busy
                    reason: keys.editor.disabledReason
                    onActivated: keys.editor.toggleExpanded()
                }
                ControlExplanation {
                    anchors.verticalCenter: parent.verticalCenter
                    reason: keys.editor.disabledReason
                    accessibleName: "Save"
                    Button {
                        objectName: "saveButton"
                        width: 84
                        height: 40
                        enabled: !keys.editor.busy
                        text: "Save"
                        Accessible.name: "Save"
                        onClicked: keys.editor.save()
                        contentItem: Item {
                            Text {
                                anchors.centerIn: parent
                                visible: !keys.editor.busy
                                text: "Save"
                                color: "white"
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                            }
                            BusyIndicator {
                                anchors.centerIn: parent
                                visible: keys.editor.busy
                                running: visible
                                width: 22
                                height: 22
                            }
                        }
                        background: Rectangle {
                            radius: 20
                            color: KorvelTheme.accent
                            opacity: parent.enabled ? 1 : 0.5
                        }
                    }
                }
            }
        }

        // ---- body
        Item {
            id: bodyArea
            objectName: "editorBody"
            y: topBar.height
            width: parent.width
            height: parent.height - topBar.height
            readonly property var layout: keys.editor.body(width, height, keys.editor.expanded, keys.editor.toolsOpen)
            readonly property real zoomBarHeight: layout.zoomBar ? 56 : 0
            readonly property real panelWidth: layout.toolsBeside ? 320 : width

            Flickable {
                id: bodyScroll
                objectName: "bodyScroll"
                anchors.fill: parent
                anchors.bottomMargin: bodyArea.zoomBarHeight
                interactive: bodyArea.layout.scrolls
                contentWidth: width
                contentHeight: bodyArea.layout.scrolls ? photoRow.height + panelHolder.height : height
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Connections {
                    target: keys.editor
                    function onScrollToTools() {
                        if (!bodyArea.layout.scrolls) return
                        toolsScroll.to = Math.min(panelHolder.y, Math.max(0, bodyScroll.contentHeight - bodyScroll.height))
                        toolsScroll.start()
                    }
                    function onResetTools() { panelFlick.contentY = 0 }
                }
                NumberAnimation { id: toolsScroll; target: bodyScroll; property: "contentY"; duration: 240; easing.type: Easing.OutCubic }

                // Photo row: the photo area, the gutter under it, the quick tools at its right.
                Item {
                    id: photoRow
                    objectName: "photoRow"
                    width: bodyArea.layout.toolsBeside && bodyArea.layout.toolsShown ? bodyScroll.width - 320 : bodyScroll.width
                    height: bodyArea.layout.scrolls ? bodyArea.layout.photoRowHeight
                          : bodyScroll.height - (bodyArea.layout.toolsHeight > 0 ? bodyArea.layout.toolsHeight : 0)
                    readonly property bool gutterShown: !keys.editor.cleanPreview && !keys.editor.panMode
                                                        && keys.editor.tool === "arrow" && keys.editor.hasArrow

                    Item {
                        id: workspace
                        objectName: "workspace"
                        width: parent.width - (keys.editor.cleanPreview ? 0 : quickColumn.width)
                        height: parent.height - (photoRow.gutterShown ? gutter.height : 0)
                        clip: true

                        EditorPreview {
                            id: preview
                            anchors.fill: parent
                            model: keys.editor.model
                            cleanPreview: keys.editor.cleanPreview
                            panMode: keys.editor.panMode
                            showSafeZones: keys.editor.showSafeZones
                            frameHeight: keys.editor.canvasHeight(workspace.width, workspace.height)
                            transform: Matrix4x4 { matrix: keys.editor.zoomMatrix }
                        }
                        DragHandler {
                            enabled: keys.editor.panMode
                            target: null
                            property point last: Qt.point(0, 0)
                            onActiveChanged: last = centroid.position
                            onCentroidChanged: {
                                if (!active) return
                                keys.editor.pan(centroid.position.x - last.x, centroid.position.y - last.y)
                                last = centroid.position
                            }
                        }
                        PinchHandler {
                            enabled: keys.editor.panMode
                            target: null
                            property real last: 1
                            onActiveChanged: last = 1
                            onActiveScaleChanged: {
                                keys.editor.zoom(activeScale / last, workspace.width / 2, workspace.height / 2)
                                last = activeScale
                            }
                        }
                    }

                    // Made when an arrow is first worked on, and kept.
                    Item {
                        id: gutter
                        anchors.top: workspace.bottom
                        x: (workspace.width - width) / 2
                        width: Math.min(workspace.width - 16, 420)
                        height: 56
                        property bool made: false
                        readonly property bool shown: photoRow.gutterShown
                        onShownChanged: if (gutter.shown) gutter.made = true
                        Component.onCompleted: if (gutter.shown) gutter.made = true
                        visible: gutter.shown
                        Repeater {
                            model: gutter.made ? 1 : 0
                            delegate: ArrowEditGutter {
                                width: gutter.width
                                selectedKey: keys.editor.arrowHandle
                                editable: !keys.editor.busy
                                onChooseKey: (key) => keys.editor.model.chooseArrowHandle(key)
                                onDragStarted: keys.editor.model.grabArrow(keys.editor.arrowHandle)
                                onDragMoved: (dx, dy) => keys.editor.model.drag(dx, dy, preview.frameSize.width, preview.frameSize.height)
                                onDragEnded: keys.editor.model.finishDrag()
                            }
                        }
                    }

                    Flickable {
                        id: quickColumn
                        objectName: "quickTools"
                        anchors.right: parent.right
                        width: 56
                        height: parent.height
                        visible: !keys.editor.cleanPreview
                        contentHeight: quickTools.height + 16
                        interactive: contentHeight > height
                        clip: true
                        Column {
                            id: quickTools
                            y: 8
                            x: 6
                            spacing: 4
                            Repeater {
                                  model: keys.later ? keys.editor.quickToolIds : []
                                  delegate: IconTool {
                                      id: quickTool
                                      required property string modelData
                                      // Its state, read again at each change of the editor; the button is kept.
                                      readonly property var toolState: keys.editor.quickTools[quickTool.modelData] ?? ({})
                                      objectName: "quick-" + quickTool.modelData
                                      icon: quickTool.modelData === "larger" && keys.editor.tool === "arrow" ? "thicker"
                                          : quickTool.modelData === "smaller" && keys.editor.tool === "arrow" ? "thinner" : quickTool.modelData
                                      tip: quickTool.toolState.tooltip ?? ""
                                      available: quickTool.toolState.enabled === true
                                      reason: quickTool.toolState.reason ?? ""
                                      onActivated: keys.editor.runQuickTool(quickTool.modelData)
                                  }
                            }
                        }
                    }
                }

                // Tools panel: beside the photo row, under it at full width, or under the
                // expanded photo at a fixed height.
                Rectangle {
                    id: panelHolder
                    objectName: "toolsPanel"
                    visible: bodyArea.layout.toolsShown
                    x: bodyArea.layout.toolsBeside ? bodyScroll.width - 320 : 0
                    y: bodyArea.layout.toolsBeside ? 0 : photoRow.height
                    width: bodyArea.layout.toolsBeside ? 320 : bodyScroll.width
                    height: bodyArea.layout.toolsBeside ? bodyScroll.height
                          : bodyArea.layout.scrolls ? panelSlot.implicitHeight + 32 : bodyArea.layout.toolsHeight
                    color: KorvelTheme.surface

                    Flickable {
                        id: panelFlick
                        anchors.fill: parent
                        contentHeight: panelSlot.implicitHeight + 32
                        interactive: !bodyArea.layout.scrolls && contentHeight > height
                        clip: true
                        ScrollBar.vertical: ScrollBar { policy: panelFlick.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

                        // Made when the panel first shows (the expanded layout hides it) and kept.
                        Column {
                            id: panelSlot
                            x: 16
                            y: 16
                            width: panelHolder.width - 32
                            readonly property bool shown: bodyArea.layout.toolsShown
                            property bool made: false
                            onShownChanged: if (panelSlot.shown) panelSlot.made = true
                            Component.onCompleted: if (panelSlot.shown) panelSlot.made = true
                            Repeater {
                                model: panelSlot.made ? 1 : 0
                                delegate: Column {
                                    id: panel
                                    width: panelSlot.width
                                    spacing: 12
                                    enabled: true

                                    Text {
                                        textFormat: Text.PlainText
                                        objectName: "panelHeading"
                                        text: keys.editor.heading
                                        font.family: KorvelTheme.fontFamily
                                        font.pixelSize: 17
                                        font.weight: Font.DemiBold
                                        color: KorvelTheme.foreground
                                    }
                                    Note {
                                        width: panel.width
                                        text: "Drag to place freely. Shaded areas are TikTok guides. Manual edits can cross them; photo edges crop the export."
                                    }
                                    Text {
                                        width: panel.width
                                        visible: keys.editor.sourceChanged
                                        text: "This photo changed since your last text edit. Check the placement before saving."
                                        wrapMode: Text.Wrap
                                        font.family: KorvelTheme.fontFamily
                                        font.pixelSize: 13
                                        color: "#ffb74d"
                                    }
                                    Flow {
                                        width: panel.width
                                        spacing: 8
                                        Repeater {
                                            model: keys.editor.calloutCount
                                            delegate: Chip {
                                                required property int index
                                                text: "Callout " + (index + 1)
                                                chosen: keys.editor.selected === index
                                                enabled: !keys.editor.busy
                                                onClicked: keys.editor.selectCallout(index)
                                            }
                                        }
                                        Chip { objectName: "addText"; text: "Add text"; enabled: !keys.editor.busy; onClicked: keys.editor.add(false) }
                                        Chip { objectName: "addArrow"; text: "Add arrow"; enabled: !keys.editor.busy; onClicked: keys.editor.add(true) }
                                    }
                                    Note {
                                        width: panel.width
                                        visible: !keys.editor.hasSelection
                                        text: "Add a callout to start. Saving with no callouts restores the clean photo."
                                    }

                                    // ---- the selected callout
                                    Column {
                                        width: panel.width
                                        spacing: 12
                                        visible: keys.editor.hasSelection
                                        enabled: !keys.editor.busy

                                        Row {
                                            visible: keys.editor.hasArrow
                                            spacing: 0
                                            Chip { text: "Text"; chosen: keys.editor.tool !== "arrow"; onClicked: keys.editor.setTool("text") }
                                            Chip { text: "Arrow"; chosen: keys.editor.tool === "arrow"; onClicked: keys.editor.setTool("arrow") }
                                        }

                                        // Text tool
                                        Column {
                                            width: parent.width
                                            spacing: 10
                                            visible: keys.editor.tool !== "arrow"
                                            Text {
                                                text: "Text on the photo"
                                                font.family: KorvelTheme.fontFamily
                                                font.pixelSize: 12
                                                color: KorvelTheme.mutedForeground
                                            }
                                            TextArea {
                                                id: field
                                                textFormat: TextEdit.PlainText
                                                objectName: "calloutText"
                                                width: parent.width
                                                height: Math.min(Math.max(implicitHeight, 2 * 20 + topPadding + bottomPadding),
                                                                 5 * 20 + topPadding + bottomPadding)
                                                wrapMode: TextEdit.Wrap
                                                placeholderText: "e.g. Flip-up screen"
                                                font.family: KorvelTheme.fontFamily
                                                font.pixelSize: 15
                                                color: KorvelTheme.foreground
                                                placeholderTextColor: KorvelTheme.mutedForeground
                                                background: Rectangle { radius: 10; color: KorvelTheme.card; border.color: field.activeFocus ? KorvelTheme.accent : "#3a3b44" }
                                                Component.onCompleted: text = keys.editor.text
                                                // Input that would pass the limit is taken back at once.
                                                onTextChanged: {
                                                    if (text === keys.editor.text) return
                                                    const at = cursorPosition
                                                    if (!keys.editor.setText(text)) {
                                                        const kept = keys.editor.text
                                                        text = kept
                                                        cursorPosition = Math.min(at, kept.length)
                                                    }
                                                }
                                                Connections {
                                                    target: keys.editor
                                                    function onUnfocusText() { field.focus = false; keys.forceActiveFocus() }
                                                    // Undo, redo and another selection show the callout's text.
                                                    function onChanged() {
                                                        if (field.text !== keys.editor.text) field.text = keys.editor.text
                                                    }
                                                    function onClearTextField() { field.text = "" }
                                                }
                                            }
                                            Text {
                                                textFormat: Text.PlainText
                                                objectName: "textCounter"
                                                anchors.right: parent.right
                                                text: keys.editor.textCounter
                                                font.family: KorvelTheme.fontFamily
                                                font.pixelSize: 11
                                                color: KorvelTheme.mutedForeground
                                            }
                                            Note {
                                                width: parent.width
                                                text: "Use line breaks for short phrases. Verify prices and product claims before exporting."
                                            }
                                            Flow {
                                                width: parent.width
                                                spacing: 8
                                                Chip { text: "Top left"; onClicked: keys.editor.setCorner(false, false) }
                                                Chip { text: "Top right"; onClicked: keys.editor.setCorner(true, false) }
                                                Chip { text: "Bottom left"; onClicked: keys.editor.setCorner(false, true) }
                                                Chip { text: "Bottom right"; onClicked: keys.editor.setCorner(true, true) }
                                            }
                                            InputHistorySuggestions {
                                                width: parent.width
                                                field: "overlay_text"
                                                target: field
                                            }
                                        }

                                        // Arrow tool
                                        Column {
                                            width: parent.width
                                            spacing: 10
                                            visible: keys.editor.tool === "arrow" && keys.editor.hasArrow
                                            Text {
                                                text: "Fine-tune arrow position"
                                                font.family: KorvelTheme.fontFamily
                                                font.pixelSize: 13
                                                font.weight: Font.DemiBold
                                                color: KorvelTheme.foreground
                                            }
                                            Flow {
                                                width: parent.width
                                                spacing: 8
                                                Chip { text: "Start"; chosen: keys.editor.arrowHandle === "start"; onClicked: keys.editor.setArrowHandle("start") }
                                                Chip { text: "Curve"; chosen: keys.editor.arrowHandle === "curve"; onClicked: keys.editor.setArrowHandle("curve") }
                                                Chip { text: "End"; chosen: keys.editor.arrowHandle === "end"; onClicked: keys.editor.setArrowHandle("end") }
                                            }
                                            Note {
                                                width: parent.width
                                                visible: keys.editor.arrowHandle === "arrow"
                                                text: "Drag the Move control to move the whole arrow."
                                            }
                                        }

                                        // Sliders of the tool in use
                                        Repeater {
                                            model: keys.editor.sliders
                                            delegate: Row {
                                                id: sliderRow
                                                required property var modelData
                                                width: parent.width
                                                spacing: 8
                                                Text {
                                                    textFormat: Text.PlainText
                                                    width: 84
                                                    anchors.verticalCenter: parent.verticalCenter
                                                    text: sliderRow.modelData.label
                                                    wrapMode: Text.Wrap
                                                    font.family: KorvelTheme.fontFamily
                                                    font.pixelSize: 13
                                                    color: KorvelTheme.foreground
                                                }
                                                Slider {
                                                    objectName: "slider-" + sliderRow.modelData.id
                                                    width: parent.width - 92
                                                    from: sliderRow.modelData.minimum
                                                    to: sliderRow.modelData.maximum
                                                    value: sliderRow.modelData.value
                                                    Accessible.name: sliderRow.modelData.label
                                                    Accessible.description: sliderRow.modelData.accessibleValue
                                                    onMoved: keys.editor.setSlider(sliderRow.modelData.id, value)
                                                    // A whole drag of the handle is one undo step.
                                                    onPressedChanged: pressed ? keys.editor.beginEdit() : keys.editor.endEdit()
                                                }
                                            }
                                        }

                                        Row {
                                            width: parent.width
                                            Text {
                                                width: parent.width - curved.width
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: "Curved arrow"
                                                font.family: KorvelTheme.fontFamily
                                                font.pixelSize: 14
                                                color: KorvelTheme.foreground
                                            }
                                            Switch {
                                                id: curved
                                                checked: keys.editor.hasArrow
                                                Accessible.name: "Curved arrow"
                                                onToggled: keys.editor.setCurvedArrow(checked)
                                            }
                                        }
                                        Button {
                                            objectName: "removeCallout"
                                            text: "Remove this callout"
                                            flat: true
                                            font.family: KorvelTheme.fontFamily
                                            palette.buttonText: KorvelTheme.error
                                            onClicked: keys.editor.removeCallout()
                                        }
                                    }

                                    CheckBox {
                                        id: safeZones
                                        width: panel.width
                                        checked: keys.editor.showSafeZones
                                        onToggled: keys.editor.setShowSafeZones(checked)
                                        Accessible.name: "Preview TikTok UI safe zones"
                                        // Drawn here: the style's check image outlives an offscreen window.
                                        indicator: Rectangle {
                                            x: safeZones.leftPadding
                                            y: safeZones.topPadding + 2
                                            width: 20
                                            height: 20
                                            radius: 5
                                            color: safeZones.checked ? KorvelTheme.accent : "transparent"
                                            border.color: safeZones.checked ? KorvelTheme.accent : KorvelTheme.mutedForeground
                                            border.width: 2
                                            Rectangle {
                                                visible: safeZones.checked
                                                x: 4; y: 9; width: 6; height: 2.5; rotation: 45; radius: 1; color: "white"
                                            }
                                            Rectangle {
                                                visible: safeZones.checked
                                                x: 7; y: 7.5; width: 10; height: 2.5; rotation: -50; radius: 1; color: "white"
                                            }
                                        }
                                        contentItem: Column {
                                            leftPadding: safeZones.indicator.width + safeZones.spacing
                                            Text {
                                                width: safeZones.width - safeZones.indicator.width - 12
                                                text: "Preview TikTok UI safe zones"
                                                wrapMode: Text.Wrap
                                                font.family: KorvelTheme.fontFamily
                                                font.pixelSize: 14
                                                color: KorvelTheme.foreground
                                            }
                                            Text {
                                                width: safeZones.width - safeZones.indicator.width - 12
                                                text: "A placement guide for app controls; it never appears in exports."
                                                wrapMode: Text.Wrap
                                                font.family: KorvelTheme.fontFamily
                                                font.pixelSize: 12
                                                color: KorvelTheme.mutedForeground
                                            }
                                        }
                                    }
                                    Text {
                                        textFormat: Text.PlainText
                                        objectName: "editorError"
                                        width: panel.width
                                        visible: keys.editor.error.length > 0
                                        text: keys.editor.error
                                        wrapMode: Text.Wrap
                                        font.family: KorvelTheme.fontFamily
                                        font.pixelSize: 13
                                        color: KorvelTheme.error
                                    }
                                    Note {
                                        width: panel.width
                                        text: "Saving text is free and keeps your original photo. You can export with or without callouts."
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // ---- zoom bar of the expanded layout
            Rectangle {
                id: zoomBar
                objectName: "zoomBar"
                visible: bodyArea.layout.zoomBar
                anchors.bottom: parent.bottom
                width: parent.width
                height: bodyArea.zoomBarHeight
                color: KorvelTheme.surface
                property bool made: false
                readonly property bool wanted: bodyArea.layout.zoomBar && keys.later
                onWantedChanged: if (zoomBar.wanted) zoomBar.made = true
                Component.onCompleted: if (zoomBar.wanted) zoomBar.made = true
                // Made with the quick tools once the expanded layout first shows it, and kept.
                Repeater {
                    model: zoomBar.made ? 1 : 0
                    delegate: Flickable {
                        width: zoomBar.width
                        height: zoomBar.height
                        contentWidth: zoomRow.width + 24
                        interactive: contentWidth > width
                        clip: true
                        Row {
                            id: zoomRow
                            x: 12
                            height: parent.height
                            spacing: 6
                            IconTool {
                                objectName: "zoomOut"
                                anchors.verticalCenter: parent.verticalCenter
                                icon: "zoomOut"; tip: "Zoom out"
                                onActivated: keys.editor.zoom(0.8, workspace.width / 2, workspace.height / 2)
                            }
                            Text {
                                textFormat: Text.PlainText
                                objectName: "zoomLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 52
                                horizontalAlignment: Text.AlignHCenter
                                text: keys.editor.zoomLabel
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 14
                                color: KorvelTheme.foreground
                            }
                            IconTool {
                                objectName: "zoomIn"
                                anchors.verticalCenter: parent.verticalCenter
                                icon: "zoomIn"; tip: "Zoom in"
                                onActivated: keys.editor.zoom(1.25, workspace.width / 2, workspace.height / 2)
                            }
                            Chip {
                                anchors.verticalCenter: parent.verticalCenter
                                text: keys.editor.panMode ? "Edit items" : "Pan & pinch"
                                chosen: keys.editor.panMode
                                onClicked: keys.editor.setPanMode(!keys.editor.panMode)
                            }
                            Chip {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Fit photo"
                                enabled: !keys.editor.photoFitted
                                onClicked: keys.editor.fitPhoto()
                            }
                        }
                    }
                }
            }
        }

    // Made when the editor first asks, and kept.
    Item {
        id: closeQuestion
        anchors.fill: parent
        z: 50
        property bool made: false
        readonly property bool asked: keys.editor.confirmingClose
        onAskedChanged: if (closeQuestion.asked) closeQuestion.made = true
        Repeater {
            model: closeQuestion.made ? 1 : 0
            delegate: EditorCloseQuestion {
                editor: keys.editor.model !== null ? keys.editor : null
                returnFocus: keys
            }
        }
    }
}
