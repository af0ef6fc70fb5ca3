import QtQuick
import QtQuick.Controls
import Korvel

// The bar of the selected result at the bottom of the discovery stage: its title and
// "Configure Product", in one row when there is room, else stacked.
Rectangle {
    id: root
    property string title: ""
    property bool busy: false
    property bool canConfigure: true
    property bool inRow: true
    signal configure()
    implicitHeight: content.implicitHeight + 28
    radius: 22
    color: "white"
    border.color: "#E3DCF5"
    border.width: 1
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: -4
        radius: parent.radius
        color: Qt.rgba(0, 0, 0, 0.08)
    }
    Grid {
        id: content
        x: 16; y: 14
        width: root.width - 32
        columns: root.inRow ? 3 : 1
        columnSpacing: 12
        rowSpacing: 10
        verticalItemAlignment: Grid.AlignVCenter
        Rectangle {
            visible: root.inRow
            width: 30; height: 30; radius: 15
            color: "#EEE8FB"
            Text { anchors.centerIn: parent; text: "\u2713"; color: KorvelTheme.primary; font.pixelSize: 15; font.weight: Font.Bold }
        }
        Column {
            width: root.inRow ? content.width - 30 - configureButton.width - 24 : content.width
            spacing: 2
            Text { text: "Selected item"; font.family: KorvelTheme.fontFamily; font.pixelSize: 11; font.weight: Font.DemiBold; color: KorvelTheme.primary }
            Text {
                textFormat: Text.PlainText
                objectName: "islandTitle"
                width: parent.width
                text: root.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: KorvelTheme.onSurface
            }
        }
        Button {
            id: configureButton
            objectName: "configureProduct"
            width: root.inRow ? Math.max(180, implicitWidth) : content.width
            highlighted: true
            enabled: root.canConfigure && !root.busy
            text: root.busy ? "" : "Configure Product  \u2192"
            LoadingSpinner { anchors.centerIn: parent; width: 18; height: 18; visible: root.busy }
            onClicked: root.configure()
        }
    }
}
