import QtQuick
import QtQuick.Controls

// The top of a bottom sheet: a grab handle, the title with its subtitle, an optional trailing
// view and, with `closable`, a close button; a divider below.
Column {
    id: root
    property string title: ""
    property string subtitle: ""
    property bool closable: false
    property Item trailing: null
    signal closeRequested()

    spacing: 8
    topPadding: 8

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 38
        height: 4
        radius: 2
        color: "#D9D3CC"
    }
    Item {
        width: root.width
        height: Math.max(titles.implicitHeight, 40)
        Column {
            id: titles
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: close.left
            anchors.verticalCenter: parent.verticalCenter
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: root.title
                font.family: "Inter"
                font.pixelSize: 19
                font.weight: Font.ExtraBold
                color: "#1C1B1F"
                elide: Text.ElideRight
            }
            Text {
                textFormat: Text.PlainText
                width: parent.width
                visible: root.subtitle.length > 0
                text: root.subtitle
                font.family: "Inter"
                font.pixelSize: 13
                color: "#6E6A75"
                wrapMode: Text.Wrap
            }
        }
        ToolButton {
            id: close
            objectName: "sheetClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: root.closable
            width: root.closable ? 40 : 0
            text: "\u2715"
            ToolTip.visible: hovered
            ToolTip.text: "Close"
            onClicked: root.closeRequested()
        }
    }
    Rectangle {
        width: root.width
        height: 1
        color: "#EDE7E1"
    }
}
