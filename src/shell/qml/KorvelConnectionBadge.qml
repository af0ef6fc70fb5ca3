import QtQuick
import QtQuick.Controls
import Korvel

// The connection badge of the top bars: where AI work runs and whether a connection needs
// attention; a tap opens Connections, a long press retries and opens the quick status sheet.
// With an account session the account's credit badge stands in its place.
Item {
    id: root
    property var badge: null
    property bool accountSession: false
    // The account's CloudStatusState: its credit badge stands here while the session has a token
    // and an account id.
    property var cloudStatus: null
    property bool reducedMotion: false
    property real screenWidth: 1180
    readonly property bool pulsing: badge !== null && badge.pulsing
    readonly property bool attention: badge !== null && badge.attention
    readonly property color ink: attention ? "#B5475B" : "#6A45E8"
    readonly property real maxWidth: pulsing ? Math.max(112, Math.min(240, 0.56 * screenWidth)) : 88

    objectName: "connectionBadge"
    implicitWidth: accountSession ? credit.implicitWidth
                 : badge === null ? 0 : Math.max(48, Math.min(maxWidth, row.implicitWidth + 24))
    implicitHeight: badge === null && !accountSession ? 0 : 48
    Behavior on implicitWidth { enabled: !root.reducedMotion; NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

    CloudCreditBadge {
        id: credit
        objectName: "creditBadge"
        visible: root.accountSession
        anchors.verticalCenter: parent.verticalCenter
        status: root.cloudStatus
        onOpenStatus: if (root.cloudStatus !== null) root.cloudStatus.showSheet()
    }

    Item {
        visible: !root.accountSession && root.badge !== null
        anchors.fill: parent
        Accessible.role: Accessible.Button
        Accessible.name: root.badge !== null ? root.badge.accessibleLabel : ""
        Accessible.description: "Click for Connections. Right-click for quick status and retry."

        // The ripple behind the pill, once per pulse.
        Rectangle {
            id: ripple
            property real t: 0
            visible: !root.reducedMotion && t > 0 && t < 1
            anchors.centerIn: surface
            width: surface.width
            height: surface.height
            radius: 20
            scale: 1 + (root.attention ? 0.16 : 0.3) * t
            color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.12 * (1 - t) * (root.attention ? 0.38 : 0.65))
            border.width: 1.5
            border.color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, (1 - t) * (root.attention ? 0.38 : 0.65))
            NumberAnimation {
                id: rippleRun
                target: ripple
                property: "t"
                from: 0
                to: 1
                duration: root.badge !== null ? root.badge.rippleMs : 1200
                easing.type: Easing.OutCubic
            }
        }
        Connections {
            target: root.badge
            // A badge on a page that is not shown (the home's under a pushed page) keeps still.
            function onRipple() { if (!root.reducedMotion && root.visible && !root.KorvelCover.covered) rippleRun.restart() }
        }
        // A page that comes over the badge ends its ripple: nobody sees it, yet each step drew a frame.
        readonly property bool unseen: root.KorvelCover.covered
        onUnseenChanged: if (unseen && rippleRun.running) rippleRun.complete()
        Rectangle {
            id: surface
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 36
            radius: 18
            color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.1)
            border.width: 1
            border.color: Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.22)
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 6
                KorvelNavIcon {
                    width: 14; height: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: root.badge === null ? "" : root.badge.icon === "error" ? "" : root.badge.icon
                    ink: root.ink
                }
                KorvelGlyph {
                    visible: root.attention
                    width: 14; height: 14
                    anchors.verticalCenter: parent.verticalCenter
                    name: "error_outline"
                    ink: root.ink
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "connectionBadgeText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, root.maxWidth - 44)
                    text: root.badge !== null ? root.badge.text : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: root.ink
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.Bold
                }
            }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            // A right-click is the quick status, as a long press is.
            onClicked: (mouse) => {
                if (root.badge === null) return
                if (mouse.button === Qt.RightButton) root.badge.longPress()
                else root.badge.tap()
            }
            onPressAndHold: if (root.badge !== null) root.badge.longPress()
        }
        ToolTip.visible: area.containsMouse
        ToolTip.text: root.badge === null ? "" : root.badge.enabled ? "Connection settings" : root.badge.explanation
    }
}
