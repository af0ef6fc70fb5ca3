import QtQuick
import QtQuick.Controls
import Korvel

// Floats its content at the top of the window in the drop-in pill, with its own timers: `duration`
// in milliseconds (negative: until the user closes it), hold to keep, swipe up or the close
// button to dismiss. It takes no space where its screen places it.
Item {
    id: root
    property int duration: -1
    // Below the pages' 56-pixel title bar: the notice never hides the page's title, nor a toast
    // that drops in at the top meanwhile.
    property real topClearance: 56
    default property alias content: holder.data
    signal dismissed()
    width: 0
    height: 0

    KorvelNoticeState {
        id: notice
        objectName: "noticeState"
        duration: root.duration
        reducedMotion: VeltoRules.reducedMotion
        window: root.Window.window
        onDismissed: root.dismissed()
    }

    // The entrance, drawn over the state's timing: 440 ms in, 300 ms out.
    property real t: 0
    NumberAnimation { id: run; target: root; property: "t" }
    function follow() {
        run.stop()
        const leaving = notice.fading || !notice.shown
        run.to = leaving ? 0 : 1
        run.duration = notice.reducedMotion ? 0 : Math.round(leaving ? 300 * t : 440 * (1 - t))
        run.start()
    }
    Connections {
        target: notice
        function onChanged() { root.follow() }
    }
    Component.onCompleted: follow()

    KorvelIslandPillShell {
        id: shell
        parent: root.Window.window !== null ? root.Window.window.contentItem : root
        width: parent !== null ? parent.width : 0
        height: parent !== null ? parent.height : 0
        z: 1500000
        // Drawn over the window, not inside its page: it shows only while that page does. Under a
        // page that stands over its own it still shows, but its spinner rests with that page.
        visible: notice.shown && root.visible
        KorvelCover.hides: root.KorvelCover.covered
        t: root.t
        entering: !notice.fading
        dragOffset: notice.dragOffset
        holding: notice.held
        elevated: notice.held
        topClearance: root.topClearance
        maxWidth: 400
        reducedMotion: notice.reducedMotion

        Item {
            width: parent.width
            height: Math.min(holder.childrenRect.height, shell.height * 0.38) + 24

            MouseArea {
                id: input
                anchors.fill: parent
                preventStealing: true
                property real lastY: 0
                property real startY: 0
                property real lastTime: 0
                property real velocity: 0
                property bool dragging: false
                function windowY(mouse) { return input.mapToItem(null, mouse.x, mouse.y).y }
                onPressed: (mouse) => {
                    startY = lastY = windowY(mouse)
                    lastTime = Date.now()
                    velocity = 0
                    dragging = false
                    notice.pointerDown()
                }
                onPositionChanged: (mouse) => {
                    const y = windowY(mouse)
                    const now = Date.now()
                    if (!dragging && Math.abs(y - startY) > 4) dragging = true
                    if (dragging) {
                        velocity = (y - lastY) * 1000 / Math.max(1, now - lastTime)
                        notice.dragUpdate(y - lastY)
                    }
                    lastY = y
                    lastTime = now
                }
                onReleased: if (dragging) notice.dragEnd(velocity)
            }

            Flickable {
                id: scroller
                x: 16
                y: 12
                width: parent.width - 16 - 40
                height: Math.min(holder.childrenRect.height, shell.height * 0.38)
                contentHeight: holder.childrenRect.height
                clip: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentHeight > height
                Item {
                    id: holder
                    width: scroller.width
                    height: childrenRect.height
                }
            }

            Rectangle {
                id: closeButton
                objectName: "noticeClose"
                anchors.right: parent.right
                anchors.rightMargin: 6
                y: 8
                width: 32
                height: 32
                radius: 16
                color: closeArea.pressed ? KorvelTheme.primaryContainer : "transparent"
                KorvelGlyph {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    name: "close"
                    ink: KorvelTheme.onSurface
                }
                MouseArea {
                    id: closeArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: notice.close()
                    ToolTip.visible: containsMouse
                    ToolTip.delay: 600
                    ToolTip.text: "Dismiss notification"
                }
                Accessible.role: Accessible.Button
                Accessible.name: "Dismiss notification"
            }
        }
    }
}
