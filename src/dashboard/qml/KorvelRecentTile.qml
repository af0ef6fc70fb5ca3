pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// One recent slideshow: its cover (or the lilac placeholder), name, photo count, where it lives
// and, for saved versions, a pill with their number.
KorvelCard {
    id: root
    property var tile: ({})
    property string scope: ""
    property bool enabled: true
    signal versionsTapped()
    radius: 16
    spacing: 10
    tappable: enabled
    fill: KorvelTheme.surfaceContainerLowest

    Row {
        width: parent.width
        height: parent.height
        spacing: 10
        // The cover slide's grid preview from the preview store, cropped to fill; the lilac
        // placeholder while it loads, when it fails and for a project without a photo.
        Rectangle {
            width: 46
            height: 46
            radius: 10
            anchors.verticalCenter: parent.verticalCenter
            color: "#E7E0F8"
            clip: true
            SlideCoverThumbnail {
                objectName: "recentTileCover"
                anchors.fill: parent
                scope: root.scope
                project: root.tile.project !== undefined ? root.tile.project : ""
                // Made from its file, not declared here: a bound file's components cannot be
                // built inside another view.
                placeholder: Qt.createComponent("KorvelLilacCover.qml")
            }
        }
        Column {
            width: parent.width - 56
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                textFormat: Text.PlainText
                width: parent.width
                text: root.tile.name !== undefined ? root.tile.name : ""
                elide: Text.ElideRight
                maximumLineCount: 1
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                textFormat: Text.PlainText
                text: root.tile.photos !== undefined ? root.tile.photos : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
            }
            Row {
                spacing: 6
                Repeater {
                    model: root.tile.place === undefined ? []
                        : root.tile.versions !== undefined && root.tile.versions !== "" ? [root.tile.place, root.tile.versions] : [root.tile.place]
                    delegate: Rectangle {
                        id: pill
                        required property var modelData
                        required property int index
                        width: pillText.implicitWidth + 14
                        height: 20
                        radius: 10
                        color: index === 0 ? KorvelTheme.surfaceContainerHigh : "#E7E0F8"
                        Text {
                            id: pillText
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: pill.modelData !== undefined ? pill.modelData : ""
                            color: KorvelTheme.onSurface
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                        // A mouse area, not a tap handler: it keeps the press from the card's own
                        // tap, so the versions pill does not also open the slideshow.
                        MouseArea {
                            anchors.fill: parent
                            enabled: pill.index === 1 && root.enabled
                            onClicked: root.versionsTapped()
                        }
                    }
                }
            }
        }
    }
}
