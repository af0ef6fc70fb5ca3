import QtQuick
import QtQuick.Controls
import Korvel

// The start-up overlay: warm white over the route stack until the controller finishes, with the
// brand, the status pill and, unless motion is reduced, an indeterminate progress bar.
Rectangle {
    id: root
    property var startup: null
    property bool reducedMotion: false
    readonly property bool finished: startup === null || startup.finished
    visible: !finished
    color: "#FFF8F4"

    // Takes every tap while it covers the application.
    MouseArea { anchors.fill: parent; hoverEnabled: true }

    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, content.implicitHeight + 48)
        clip: true
        Column {
            id: content
            width: Math.min(340, root.width - 48)
            x: (root.width - width) / 2
            y: Math.max(24, (parent.height - implicitHeight) / 2)
            spacing: 14
            KorvelBrandMark { size: 80; anchors.horizontalCenter: parent.horizontalCenter }
            KorvelWordmark { width: 216; anchors.horizontalCenter: parent.horizontalCenter }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "TikTok Shop Creator Korvel"
                color: "#6A45E8"
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            KorvelStatusPill {
                objectName: "startupStatus"
                anchors.horizontalCenter: parent.horizontalCenter
                tone: "primary"
                icon: "plus"
                label: root.startup !== null ? root.startup.statusText : ""
                Accessible.role: Accessible.StaticText
                Accessible.name: label
            }
            Rectangle {
                objectName: "startupProgress"
                visible: !root.reducedMotion
                anchors.horizontalCenter: parent.horizontalCenter
                width: 140
                height: 4
                radius: 2
                color: "#E9DEFF"
                clip: true
                Rectangle {
                    id: runner
                    width: 48
                    height: parent.height
                    radius: 2
                    color: "#6A45E8"
                    NumberAnimation on x {
                        running: root.visible && !root.reducedMotion
                        from: -48
                        to: 140
                        duration: 1100
                        loops: Animation.Infinite
                    }
                }
            }
        }
    }
}
