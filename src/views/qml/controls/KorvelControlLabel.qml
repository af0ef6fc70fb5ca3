import QtQuick
import QtQuick.Controls.impl
import QtQuick.Templates as T
import Korvel

// A button's icon and text, laid out as its display mode asks; the text is always plain.
Item {
    id: label
    property T.AbstractButton control
    property color color: KorvelTheme.onSurface
    property int alignment: Qt.AlignHCenter
    property real leftPadding: 0
    readonly property bool showIcon: String(control.icon.source) !== "" || control.icon.name !== ""
    readonly property bool showText: control.display !== T.AbstractButton.IconOnly && control.text.length > 0
    implicitWidth: row.implicitWidth + leftPadding
    implicitHeight: Math.max(row.implicitHeight, 18)
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: label.alignment === Qt.AlignLeft ? label.leftPadding : (label.width - width) / 2
        width: Math.min(implicitWidth, label.width - label.leftPadding)
        spacing: label.showIcon && label.showText ? label.control.spacing : 0
        IconImage {
            visible: label.showIcon && label.control.display !== T.AbstractButton.TextOnly
            source: label.control.icon.source
            name: label.control.icon.name
            color: label.control.icon.color
            width: visible ? label.control.icon.width : 0
            height: label.control.icon.height
            sourceSize.width: label.control.icon.width
            sourceSize.height: label.control.icon.height
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: label.showText
            width: Math.min(implicitWidth, row.width)
            text: label.control.text
            textFormat: Text.PlainText
            font: label.control.font
            color: label.color
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
