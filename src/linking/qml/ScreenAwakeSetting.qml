import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// "Keep screen awake" in the settings list. Shows nothing for an instance that does not apply
// the setting, which on this desktop is every account's.
Item {
    id: root
    property var awake: ScreenAwakeSource.current

    visible: awake !== null && awake.mobile
    implicitWidth: 420
    implicitHeight: visible ? content.implicitHeight : 0

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 6
        visible: root.visible

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            // A phone.
            Rectangle {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 28
                radius: 4
                color: "transparent"
                border.color: KorvelTheme.foreground
                border.width: 2
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 3
                    width: 6
                    height: 2
                    radius: 1
                    color: KorvelTheme.foreground
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    text: "Keep screen awake"
                    color: KorvelTheme.foreground
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: KorvelTheme.bodySize
                    font.weight: Font.DemiBold
                }
                Text {
                    Layout.fillWidth: true
                    text: "Prevent sleep while Korvel is open."
                    color: KorvelTheme.mutedForeground
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: KorvelTheme.captionSize
                    wrapMode: Text.WordWrap
                }
            }

            Switch {
                objectName: "screenAwakeSwitch"
                checked: root.awake !== null && root.awake.enabled
                enabled: root.awake !== null && !root.awake.busy
                onToggled: root.awake.change(checked)
            }
        }

        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            visible: root.awake !== null && root.awake.error !== ""
            text: root.awake !== null ? root.awake.error : ""
            color: KorvelTheme.error
            font.family: KorvelTheme.fontFamily
            font.pixelSize: KorvelTheme.captionSize
            wrapMode: Text.WordWrap
        }
    }
}
