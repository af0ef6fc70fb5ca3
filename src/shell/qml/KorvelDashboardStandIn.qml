pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// Until the dashboard lands: the account's projects as cards with their photo count and a
// status pill. `dashboard` is a StandInDashboard.
Rectangle {
    id: root
    property var dashboard: null
    readonly property var projects: dashboard !== null ? dashboard.projects : []
    readonly property real cellWidth: Math.max(240, Math.floor((width - 64 - 8) / Math.max(1, Math.floor((width - 64) / 300))))
    readonly property real cellHeight: 132

    color: KorvelTheme.background

    Column {
        id: header
        x: 32
        y: 28
        width: root.width - 64
        spacing: 6
        Text {
            text: "Home"
            color: KorvelTheme.foreground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 34
            font.weight: Font.Bold
        }
        Text {
            width: header.width
            text: root.dashboard === null ? ""
                : root.dashboard.error !== "" ? root.dashboard.error
                : root.dashboard.syncStatus !== "" ? root.dashboard.syncStatus
                : root.projects.length + (root.projects.length === 1 ? " slideshow" : " slideshows")
            wrapMode: Text.Wrap
            color: root.dashboard !== null && root.dashboard.error !== "" ? KorvelTheme.error : KorvelTheme.mutedForeground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 15
        }
    }

    Flickable {
        id: grid
        anchors.top: header.bottom
        anchors.topMargin: 20
        anchors.left: parent.left
        anchors.leftMargin: 32
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentHeight: cards.implicitHeight + 24
        Flow {
            id: cards
            width: grid.width
            Repeater {
                model: root.projects
                delegate: Item {
                    id: cell
                    required property var modelData
                    width: root.cellWidth
                    height: root.cellHeight
            KorvelCard {
                anchors.fill: parent
                anchors.rightMargin: 16
                anchors.bottomMargin: 16
                fill: KorvelTheme.card
                borderColor: Qt.rgba(1, 1, 1, 0.08)
                Column {
                    width: parent.width
                    spacing: 8
                    Text {
                        width: parent.width
                        text: cell.modelData.name
                        elide: Text.ElideRight
                        color: KorvelTheme.foreground
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                    }
                    Text {
                        text: cell.modelData.photos + (cell.modelData.photos === 1 ? " photo" : " photos")
                        color: KorvelTheme.mutedForeground
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                    }
                    Rectangle {
                        width: pillText.implicitWidth + 20
                        height: 26
                        radius: 13
                        color: cell.modelData.status === "Ready" ? Qt.rgba(0.3, 0.8, 0.5, 0.18)
                            : cell.modelData.status === "Needs review" ? Qt.rgba(1, 0.42, 0.42, 0.18)
                            : KorvelTheme.pillBackground
                        Text {
                            id: pillText
                            anchors.centerIn: parent
                            text: cell.modelData.status
                            color: KorvelTheme.foreground
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 12
                        }
                    }
                }
            }
                }
            }
        }
    }
}
