import QtQuick
import Korvel

// A home heading: the title filling the row with its action at the end, or the action below
// when the two do not fit (the layout is measured in C++ and handed in as `stacked` and `titleSize`).
Item {
    id: root
    property string title: ""
    property string action: ""
    property bool stacked: false
    property real titleSize: 19
    property bool enabled: true
    signal tapped()
    implicitHeight: stacked ? titleText.implicitHeight + 40 : Math.max(titleText.implicitHeight, 40)

    Text {
        id: titleText
        textFormat: Text.PlainText
        width: root.stacked ? root.width : root.width - button.width - 8
        anchors.verticalCenter: root.stacked ? undefined : parent.verticalCenter
        text: root.title
        elide: Text.ElideRight
        color: KorvelTheme.onSurface
        font.family: KorvelTheme.fontFamily
        font.pixelSize: root.titleSize
        font.weight: Font.Bold
        lineHeight: 1.2
        Accessible.role: Accessible.Heading
    }
    KorvelDashboardButton {
        id: button
        x: root.stacked ? 0 : root.width - width
        y: root.stacked ? titleText.implicitHeight : (root.height - height) / 2
        height: 40
        outlined: false
        text: root.action
        enabled: root.enabled
        onClicked: root.tapped()
    }
}
