import QtQuick
import QtQuick.Controls
import Korvel

// The processing badge of the screen's bars: while the project's task has a saved request, that
// request's badge ("Local", "NAS" or "PC", its description as tooltip); otherwise the ordinary
// connection badge that the route's scope brings (none outside the navigation).
Item {
    id: root
    property var model: null
    property var routeScope: null
    readonly property bool saved: root.model !== null && root.model.badgeLabel.length > 0
    readonly property var ordinaryBadge: !root.saved && root.routeScope !== null ? root.routeScope.connectionBadge : null

    implicitWidth: root.saved ? savedBadge.width : ordinary.implicitWidth
    implicitHeight: 48

    Rectangle {
        id: savedBadge
        objectName: "overlay-processing-badge"
        visible: root.saved
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: visible ? badgeText.implicitWidth + 24 : 0
        height: 30
        radius: 15
        color: "#EDE7FB"
        Text {
            id: badgeText
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: root.model !== null ? root.model.badgeLabel : ""
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            font.weight: Font.Bold
            color: "#6A45E8"
        }
        Accessible.name: root.model !== null ? root.model.badgeDescription : ""
        ToolTip.visible: badgeHover.hovered
        ToolTip.text: root.model !== null ? root.model.badgeDescription : ""
        HoverHandler { id: badgeHover }
    }
    Loader {
        id: ordinary
        objectName: "overlay-connection-badge"
        active: root.ordinaryBadge !== null && root.ordinaryBadge !== undefined
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: active ? root.ordinaryBadge : null
    }
}
