import QtQuick
import QtQuick.Controls
import Korvel

// The history back button of the workflow's header: nothing without a controller or while the
// controller cannot go back.
Item {
    id: root
    property var navigation: null
    property bool enabledByPage: true
    readonly property bool shown: navigation !== null && navigation.canGoBack
    objectName: "korvel-history-back"
    visible: shown
    width: shown ? 40 : 0
    height: shown ? 40 : 0
    Accessible.role: Accessible.Button
    Accessible.name: "Back"
    KorvelNavIcon {
        anchors.centerIn: parent
        width: 21; height: 21
        name: "back"
        ink: "#2B2733"
        opacity: root.enabledByPage && root.navigation !== null && !root.navigation.blocked ? 1 : 0.38
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: if (root.enabledByPage && root.navigation !== null && !root.navigation.blocked) root.navigation.goBack()
    }
    ToolTip.visible: area.containsMouse
    ToolTip.text: "Back"
}
