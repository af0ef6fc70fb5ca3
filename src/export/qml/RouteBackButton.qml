import QtQuick
import QtQuick.Controls
import Korvel

// The app bar's back arrow of a route's page: the app's back action through the route's scope;
// absent while the navigation cannot go back, greyed while it is blocked.
Item {
    id: root
    property var routeScope: null
    readonly property bool shown: routeScope !== null && routeScope.canGoBack
    readonly property bool usable: shown && !routeScope.backBlocked
    visible: shown
    width: shown ? 40 : 0
    height: 40
    Accessible.role: Accessible.Button
    Accessible.name: "Back"
    Canvas {
        anchors.centerIn: parent
        width: 21
        height: 21
        opacity: root.usable ? 1 : 0.38
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.scale(width / 24, height / 24)
            ctx.strokeStyle = "#2B2733"
            ctx.lineWidth = 1.9
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            ctx.beginPath()
            ctx.moveTo(19, 12); ctx.lineTo(5, 12)
            ctx.moveTo(11, 6); ctx.lineTo(5, 12); ctx.lineTo(11, 18)
            ctx.stroke()
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (root.usable) root.routeScope.goBack()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.text: "Back"
}
