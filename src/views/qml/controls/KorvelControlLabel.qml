import QtQuick
import QtQuick.Controls.impl
import QtQuick.Templates as T
import Korvel

// A button's icon and text, laid out as its display mode asks; the text is always plain. The
// implicit width comes from the parts' own implicit widths, so a button sizes to its text.
Item {
    id: label
    property T.AbstractButton control
    property color color: KorvelTheme.onSurface
    property int alignment: Qt.AlignHCenter
    property real leftPadding: 0
    readonly property bool showIcon: String(control.icon.source) !== "" || control.icon.name !== ""
    // A named icon the platform's theme lacks draws nothing: it takes no room beside the text either.
    readonly property bool iconShown: showIcon && control.display !== T.AbstractButton.TextOnly
                                      && (String(control.icon.source) !== "" || image.status === Image.Ready)
    readonly property bool textShown: control.display !== T.AbstractButton.IconOnly && control.text.length > 0
    readonly property real iconWidth: iconShown ? control.icon.width : 0
    readonly property real gap: iconShown && textShown ? control.spacing : 0
    readonly property real partsWidth: iconWidth + gap + (textShown ? words.implicitWidth : 0)
    readonly property real start: alignment === Qt.AlignLeft ? leftPadding
                                  : leftPadding + Math.max(0, (width - leftPadding - partsWidth) / 2)

    implicitWidth: leftPadding + partsWidth
    implicitHeight: Math.max(iconShown ? control.icon.height : 0, textShown ? words.implicitHeight : 0, 18)

    IconImage {
        id: image
        visible: label.iconShown
        x: label.start
        anchors.verticalCenter: parent.verticalCenter
        source: label.control.icon.source
        name: label.control.icon.name
        color: label.control.icon.color
        width: label.iconWidth
        height: label.control.icon.height
        sourceSize.width: label.control.icon.width
        sourceSize.height: label.control.icon.height
    }
    Text {
        id: words
        visible: label.textShown
        x: label.start + label.iconWidth + label.gap
        width: Math.max(0, Math.min(implicitWidth, label.width - x))
        anchors.verticalCenter: parent.verticalCenter
        text: label.control.text
        textFormat: Text.PlainText
        font: label.control.font
        color: label.color
        elide: Text.ElideRight
        horizontalAlignment: label.alignment === Qt.AlignLeft ? Text.AlignLeft : Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
