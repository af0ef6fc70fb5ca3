import QtQuick
import Korvel

// One photo of a saved version, 9:16 with rounded corners: the caller's image of the slide, or the
// plain "Not in this version" tile when the version lacks the photo.
Item {
    id: root
    property var photo: null

    readonly property bool present: photo ? photo.present : false
    readonly property string source: photo ? photo.source : ""

    implicitWidth: 90
    implicitHeight: 160

    Rectangle {
        id: tile
        anchors.centerIn: parent
        width: Math.min(root.width, root.height * 9 / 16)
        height: width * 16 / 9
        radius: 12
        color: KorvelTheme.surface
        clip: true

        Image {
            anchors.fill: parent
            visible: root.present && root.source !== ""
            source: visible ? root.source : ""
            fillMode: Image.PreserveAspectCrop
            // The builder's images come from the preview cache: no second copy in the pixmap cache.
            cache: false
        }

        Text {
            textFormat: Text.PlainText
            anchors.fill: parent
            anchors.margins: 6
            visible: !root.present
            text: root.photo ? root.photo.emptyText : ""
            color: KorvelTheme.mutedForeground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
