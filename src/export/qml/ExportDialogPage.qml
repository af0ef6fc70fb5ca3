import QtQuick
import Korvel

// The chooser as a creation page: the app bar "Export & post" over the creation step bar at its
// export step, the content centred (at most 720 wide, padded 20), and the destination at the bottom,
// in the creation dock when one is given, else padded (20, 8, 20, 12). While the choice is being
// finished the page takes no input.
Rectangle {
    id: root
    property var model: null

    color: "#F7F4F0"

    Column {
        id: top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top

        Item {
            width: top.width
            height: 56
            Text {
                anchors.centerIn: parent
                text: root.model ? root.model.title : ""
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 18
                font.weight: Font.Bold
                color: "#1C1B1F"
            }
        }
        // The creation step bar: every step label, the current one marked, none completed.
        Row {
            objectName: "creationStepBar"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            bottomPadding: 8
            Repeater {
                model: root.model ? root.model.stepLabels : []
                delegate: Column {
                    id: stepCell
                    required property string modelData
                    required property int index
                    readonly property bool current: root.model !== null && stepCell.index === root.model.stepIndex  // qmllint disable unqualified
                    spacing: 3
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 34
                        height: 4
                        radius: 2
                        color: stepCell.current ? KorvelTheme.accent : "#DAD5CF"
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: stepCell.modelData
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 10
                        font.weight: stepCell.current ? Font.Bold : Font.Normal
                        color: stepCell.current ? "#1C1B1F" : "#6E6A75"
                    }
                }
            }
        }
    }

    ExportChooserContent {
        anchors.top: top.bottom
        anchors.bottom: bottom.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width, 720) - 40
        model: root.model
    }

    Item {
        id: bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: root.model !== null && root.model.dock !== null ? dock.height : 72

        CreationNavigationDock {
            id: dock
            visible: root.model !== null && root.model.dock !== null
            width: bottom.width
            dock: visible ? root.model.dock : null
            ExportSaveButton {
                buttonWidth: Math.max(0, dock.width - 120)
                model: root.model
            }
        }
        ExportSaveButton {
            visible: !dock.visible
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 8
            buttonWidth: Math.min(bottom.width, 720) - 40
            model: root.model
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.model !== null && root.model.finishing
        visible: enabled
        hoverEnabled: true
    }
}
