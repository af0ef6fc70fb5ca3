import QtQuick
import Korvel

// A pill-shaped tag in one of the four tones: the icon, then the label in bold on one line.
Rectangle {
    id: root
    property string label: ""
    property string icon: ""
    property string tone: "neutral"  // neutral, primary, success, warning
    property bool compact: false
    readonly property var tones: ({
        neutral: ["#F3EDE9", "#635E57", "#E8E2DA"],
        primary: ["#F3EFFF", "#2A126D", "#E9DEFF"],
        success: ["#E7F6EE", "#188656", "#C5EBDA"],
        warning: ["#FFF3E2", "#B86B11", "#F7DFBA"]
    })
    readonly property var colours: tones[tone] !== undefined ? tones[tone] : tones.neutral
    implicitWidth: row.implicitWidth + 2 * (compact ? 8 : 10)
    implicitHeight: row.implicitHeight + 2 * (compact ? 3 : 5)
    radius: height / 2
    color: colours[0]
    border.width: 1
    border.color: colours[2]

    Row {
        id: row
        anchors.centerIn: parent
        spacing: root.compact ? 4 : 5
        KorvelNavIcon {
            visible: root.icon.length > 0
            width: root.compact ? 12 : 14
            height: width
            anchors.verticalCenter: parent.verticalCenter
            name: root.icon
            ink: root.colours[1]
        }
        Text {
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            elide: Text.ElideRight
            maximumLineCount: 1
            color: root.colours[1]
            font.family: KorvelTheme.fontFamily
            font.pixelSize: root.compact ? 11 : 12
            font.weight: Font.Bold
        }
    }
}
