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
    // A title that opens a page of its own: it reads as a link and answers a tap.
    property bool titleOpens: false
    property string titleObjectName: ""
    signal tapped()
    signal titleTapped()
    implicitHeight: stacked ? titleText.implicitHeight + 40 : Math.max(titleText.implicitHeight, 40)

    Text {
        id: titleText
        textFormat: Text.PlainText
        width: root.stacked ? root.width : root.width - button.width - 8
        anchors.verticalCenter: root.stacked ? undefined : parent.verticalCenter
        text: root.title
        rightPadding: root.titleOpens ? chevron.width + 6 : 0
        elide: Text.ElideRight
        color: KorvelTheme.onSurface
        font.family: KorvelTheme.fontFamily
        font.pixelSize: root.titleSize
        font.weight: Font.Bold
        lineHeight: 1.2
        Accessible.role: root.titleOpens ? Accessible.Button : Accessible.Heading
        Accessible.name: root.title
        Text {
            id: chevron
            visible: root.titleOpens
            textFormat: Text.PlainText
            x: Math.min(parent.contentWidth + 6, parent.width - width)
            anchors.verticalCenter: parent.verticalCenter
            text: "\u203a"
            color: KorvelTheme.accent
            font.family: KorvelTheme.fontFamily
            font.pixelSize: root.titleSize + 4
            font.weight: Font.Bold
        }
        MouseArea {
            objectName: root.titleObjectName
            visible: root.titleOpens
            enabled: root.enabled
            width: Math.min(parent.width, parent.contentWidth + chevron.width + 6)
            height: parent.height
            cursorShape: Qt.PointingHandCursor
            onClicked: root.titleTapped()
        }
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
