import QtQuick
import QtQuick.Controls
import Korvel

// One row of a settings list in a card: a link (chevron) when `value` is undefined, else a switch.
Column {
    id: root
    property string iconText: ""
    // A drawn icon (a KorvelNavIcon name) in place of the text glyph, for marks no font carries.
    property string iconName: ""
    property string title: ""
    property string subtitle: ""
    // undefined: a link row; true or false: a switch row with that value
    property var value: undefined
    // function or null: the link's action (on tap)
    property var tapAction: null
    // function (bool) or null: the switch's change handler; without it the switch is disabled
    property var changeAction: null
    property string switchKey: ""
    readonly property bool isSwitch: value === true || value === false

    width: parent !== null ? parent.width : 0
    bottomPadding: 8

    KorvelCard {
        width: root.width
        height: row.implicitHeight + 12
        spacing: 14
        verticalSpacing: 6
        radius: 20
        tappable: !root.isSwitch && typeof root.tapAction === "function"
        onTapped: root.tapAction.call(null)

        Row {
            id: row
            width: parent.width
            spacing: 12
            Rectangle {
                width: 38
                height: 38
                radius: 12
                color: Qt.lighter(KorvelTheme.accent, 1.9)
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: root.iconName.length === 0
                    text: root.iconText
                    color: KorvelTheme.accent
                    font.pixelSize: 20
                }
                KorvelNavIcon {
                    anchors.centerIn: parent
                    width: 20; height: 20
                    visible: root.iconName.length > 0
                    name: root.iconName
                    ink: KorvelTheme.accent
                }
            }
            Column {
                width: row.width - 38 - trailing.width - 2 * row.spacing
                anchors.verticalCenter: parent.verticalCenter
                topPadding: 6
                bottomPadding: 6
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.title
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                    font.bold: true
                    color: "#1C1B1F"
                    wrapMode: Text.Wrap
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    visible: root.subtitle.length > 0
                    text: root.subtitle
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    lineHeight: 1.35
                    color: "#77757F"
                    wrapMode: Text.Wrap
                }
            }
            Item {
                id: trailing
                width: root.isSwitch ? toggle.implicitWidth : 20
                height: 38
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    visible: !root.isSwitch
                    anchors.centerIn: parent
                    text: "\u203A"
                    font.pixelSize: 22
                    color: "#77757F"
                }
                Switch {
                    id: toggle
                    objectName: root.switchKey.length > 0 ? root.switchKey : "settingsSwitch"
                    visible: root.isSwitch
                    anchors.centerIn: parent
                    checked: root.value === true
                    enabled: typeof root.changeAction === "function"
                    onToggled: {
                        const next = checked
                        checked = Qt.binding(() => root.value === true)
                        root.changeAction.call(null, next)
                    }
                }
            }
        }
    }
}
