import QtQuick
import Korvel

// The visible toast, drawn over the whole window from its state (`toast`, a ToastView): the
// badge, title, detail row, chevron and, when open, the note with the "Dismiss" button. Every
// rule lives in the state; this view feeds it the pointer, tap and drag input.
Item {
    id: root
    property var toast: null
    property bool reducedMotion: false
    visible: toast !== null

    readonly property bool open: toast !== null && toast.open
    readonly property bool held: toast !== null && toast.held
    readonly property bool hasDetail: toast !== null && toast.detail.length > 0
    readonly property color badgeColor: toast !== null ? KorvelPillMotion.argb(toast.badgeColor) : "transparent"
    readonly property color badgeInk: toast !== null ? KorvelPillMotion.argb(toast.badgeForeground) : "transparent"

    // The entrance, drawn over the state's timing: 460 ms in, 340 ms out.
    property real t: 0
    NumberAnimation { id: run; target: root; property: "t" }
    function follow() {
        run.stop()
        if (toast === null) { t = 0; return }
        const leaving = toast.dismissing
        run.to = leaving ? 0 : 1
        run.duration = reducedMotion ? 0 : Math.round((leaving ? 340 * t : 460 * (1 - t)))
        run.start()
    }
    onToastChanged: { t = 0; follow() }
    Connections {
        target: root.toast
        ignoreUnknownSignals: true
        function onChanged() { root.follow() }
    }

    KorvelIslandPillShell {
        id: shell
        anchors.fill: parent
        visible: root.toast !== null
        t: root.t
        entering: root.toast !== null && root.toast.entering
        dragOffset: root.toast !== null ? root.toast.dragOffset : 0
        holding: root.held
        elevated: root.open || root.held
        topClearance: root.toast !== null ? root.toast.topClearance : 0
        // A collapsed pill whose detail line would be cut grows up to the shell's ceiling where
        // the window has room (it still hugs its text); past that the detail wraps. Collapsed, it
        // keeps clear of the title bar's 56-pixel buttons at either end, so the back arrow stays
        // pressable in a narrow window.
        maxWidth: root.toast === null ? 360
                : root.open ? root.toast.maxWidth
                : Math.min(root.hasDetail ? 440 : root.toast.maxWidth, root.width - 112)
        // Collapsed, the pill hugs its text; open, it takes its full width for the note.
        contentWidth: root.open ? 100000
                    : 28 + (root.hasDetail ? Math.max(title.implicitWidth, 27 + detail.implicitWidth)
                                           : 32 + title.implicitWidth)
                      + (chevron.visible ? 34 : 0) + 2
        reducedMotion: root.reducedMotion
        onScrimTapped: if (root.toast !== null) root.toast.scrimTap()

        Item {
            width: parent.width
            height: column.height + 24

            // Press, hold, tap and vertical drag anywhere on the pill; the Dismiss button sits above.
            MouseArea {
                id: input
                objectName: "toastInput"
                anchors.fill: parent
                preventStealing: true
                property real startY: 0
                property real lastY: 0
                property real lastTime: 0
                property real velocity: 0
                property bool dragging: false
                function windowY(mouse) { return input.mapToItem(null, mouse.x, mouse.y).y }
                onPressed: (mouse) => {
                    startY = lastY = windowY(mouse)
                    lastTime = Date.now()
                    velocity = 0
                    dragging = false
                    if (root.toast !== null) root.toast.pointerDown()
                }
                onPositionChanged: (mouse) => {
                    const y = windowY(mouse)
                    const now = Date.now()
                    if (!dragging && Math.abs(y - startY) > 4) dragging = true
                    if (dragging && root.toast !== null) {
                        const dt = Math.max(1, now - lastTime)
                        velocity = (y - lastY) * 1000 / dt
                        root.toast.dragUpdate(y - lastY)
                    }
                    lastY = y
                    lastTime = now
                }
                onReleased: if (dragging && root.toast !== null) root.toast.dragEnd(velocity)
                onClicked: if (!dragging && root.toast !== null) root.toast.tap()
            }

            Column {
                id: column
                x: 14
                y: 12
                width: parent.width - 28
                spacing: 10

                Row {
                    id: header
                    width: parent.width
                    spacing: 10
                    KorvelCircleBadge {
                        visible: !root.hasDetail
                        anchors.verticalCenter: parent.verticalCenter
                        diameter: 22
                        iconSize: 13.5
                        color: root.badgeColor
                        foreground: root.badgeInk
                        icon: root.toast !== null ? root.toast.icon : ""
                    }
                    Column {
                        id: texts
                        anchors.verticalCenter: parent.verticalCenter
                        width: header.width - (root.hasDetail ? 0 : 32) - (chevron.visible ? 34 : 0)
                        spacing: 4
                        Text {
                            id: title
                            textFormat: Text.PlainText
                            objectName: "toastTitle"
                            width: parent.width
                            text: root.toast !== null ? root.toast.title : ""
                            color: KorvelTheme.onSurface
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.Bold
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            maximumLineCount: root.open ? 3 : (root.toast !== null && root.toast.isLongNote ? 1 : 2)
                        }
                        Row {
                            visible: root.hasDetail
                            width: parent.width
                            spacing: 7
                            KorvelCircleBadge {
                                anchors.verticalCenter: parent.verticalCenter
                                diameter: 20
                                iconSize: 12.5
                                color: root.badgeColor
                                foreground: root.badgeInk
                                icon: root.toast !== null ? root.toast.icon : ""
                            }
                            Text {
                                id: detail
                                textFormat: Text.PlainText
                                objectName: "toastDetail"
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 27
                                text: root.toast !== null ? root.toast.detail : ""
                                color: KorvelTheme.onSurfaceVariant
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 13
                                // A detail too short to expand is never cut: two lines hold it
                                // in the narrowest pill; a longer one opens to its note.
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                maximumLineCount: 2
                            }
                        }
                    }
                    Rectangle {
                        id: chevron
                        visible: root.toast !== null && root.toast.canExpand
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        radius: 12
                        color: KorvelTheme.primaryContainer
                        KorvelGlyph {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            name: "expand_more"
                            ink: KorvelTheme.primary
                            rotation: root.open ? 180 : 0
                            Behavior on rotation { NumberAnimation { duration: root.reducedMotion ? 0 : 220 } }
                        }
                    }
                }

                Rectangle {
                    visible: root.open
                    width: parent.width
                    height: 1
                    color: KorvelTheme.outlineVariant
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "toastNote"
                    visible: root.open && text.length > 0
                    width: parent.width
                    text: root.toast !== null ? root.toast.note : ""
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    lineHeight: 1.3
                    wrapMode: Text.Wrap
                }
                Item {
                    visible: root.open
                    width: parent.width
                    height: dismiss.height
                    Text {
                        visible: root.held
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Pinned while held"
                        color: KorvelTheme.onSurfaceVariant
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    KorvelToastPillAction {
                        id: dismiss
                        objectName: "toastDismiss"
                        anchors.right: parent.right
                        label: "Dismiss"
                        onTapped: if (root.toast !== null) root.toast.dismissButton()
                    }
                }
            }
        }
    }
}
