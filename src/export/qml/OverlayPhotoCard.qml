// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// One photo card: the tappable photo (unless `showImage` is off), the number and title with the
// status pill, the status line and the actions ("Enlarge", and "More options" on the card without
// image).
Rectangle {
    id: root
    property var model: null
    property var card: ({})
    property bool showImage: true
    signal contentArrived()

    objectName: "overlay-photo-" + (root.card.id !== undefined ? root.card.id : "")
    radius: 16
    color: "#FFFFFF"
    border.color: "#E7E0EC"
    implicitHeight: column.implicitHeight + 28

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 0

        OverlayTappablePhoto {
            visible: root.showImage
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(340, column.width)
            Layout.preferredHeight: Layout.preferredWidth * 16 / 9
            Layout.bottomMargin: 12
            model: root.model
            card: root.card
            onContentArrived: root.contentArrived()
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                textFormat: Text.PlainText
                visible: root.showImage
                Layout.fillWidth: true
                text: root.card.heading !== undefined ? root.card.heading : ""
                elide: Text.ElideRight
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.ExtraBold
                color: "#1C1B1F"
            }
            Item { visible: !root.showImage; Layout.fillWidth: true }
            KorvelStatusPill {
                label: root.card.pillLabel !== undefined ? root.card.pillLabel : ""
                icon: root.card.pillIcon !== undefined ? root.card.pillIcon : ""
                tone: root.card.pillTone !== undefined ? root.card.pillTone : "neutral"
            }
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            Layout.topMargin: 8
            text: root.card.statusLine !== undefined ? root.card.statusLine : ""
            wrapMode: Text.Wrap
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
            color: "#6B6471"
        }
        KorvelSlideshowActions {
            Layout.fillWidth: true
            Layout.topMargin: 10
            Button {
                objectName: "zoom-overlay-" + (root.card.id !== undefined ? root.card.id : "")
                text: "Enlarge"
                icon.name: "zoom-in"
                flat: false
                height: Math.max(40, implicitHeight)
                enabled: root.card.enlargeEnabled === true
                font.family: KorvelTheme.fontFamily
                onClicked: root.model.zoomPhoto(root.card.id)
            }
            // Only the card without image has it: a photo card made one it never showed.
            Loader {
                active: !root.showImage
                visible: active
                sourceComponent: Button {
                    objectName: "overlay-more-options"
                    text: root.model !== null ? root.model.moreOptionsLabel : ""
                    flat: true
                    font.family: KorvelTheme.fontFamily
                    onClicked: root.model.openOptions()
                }
            }
        }
    }
}
