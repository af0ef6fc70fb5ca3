import QtQuick
import QtQuick.Controls
import Korvel

// One candidate slide of the export chooser on a creation card: check box, title and subtitle, and
// for a finished image a 38 x 64 thumbnail (with its live callouts when the row has them). `row` is
// a map of ExportDialog.rows; `toggled` asks the chooser to add or remove the slide.
ControlExplanation {
    id: root
    property var row: ({})
    property real rowWidth: 320
    signal toggled()

    objectName: root.row.key !== undefined ? root.row.key : ""
    reason: root.row.reason !== undefined ? root.row.reason : ""
    forced: root.row.enabled === false
    accessibleName: root.row.title !== undefined ? root.row.title : ""

    // The creation card surface.
    Rectangle {
        width: root.rowWidth
        height: Math.max(content.implicitHeight, 64) + 20
        radius: 16
        color: "white"
        border.color: "#E8E2DA"
        opacity: root.row.enabled === false ? 0.6 : 1

        Row {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 6
            anchors.rightMargin: 12
            spacing: 10

            CheckBox {
                id: check
                anchors.verticalCenter: parent.verticalCenter
                checked: root.row.checked === true
                enabled: root.row.enabled === true
                onClicked: root.toggled()
            }
            Item {
                id: thumb
                visible: root.row.thumbnail === true
                width: visible ? 38 : 0
                height: 64
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: "#EFEAE4"
                    clip: true
                    // The row owns its photo while it exists: another view of the same photo
                    // letting it go must not stop this row's load.
                    KorvelPhotoSource {
                        id: photo
                        address: root.row.source ?? ""
                    }
                    Image {
                        anchors.fill: parent
                        visible: (root.row.layers ?? "").length === 0
                        // Only the shown image is loaded.
                        source: visible ? photo.source : ""
                        fillMode: Image.PreserveAspectCrop
                        cache: false
                    }
                    PhotoCalloutPreview {
                        anchors.fill: parent
                        visible: (root.row.layers ?? "").length > 0
                        layersJson: (root.row.layers ?? "").length > 0 ? root.row.layers : "[]"
                        Image {
                            anchors.fill: parent
                            source: (root.row.layers ?? "").length > 0 ? photo.source : ""
                            fillMode: Image.PreserveAspectCrop
                            cache: false
                        }
                    }
                }
            }
            Column {
                width: content.width - check.width - thumb.width - 2 * content.spacing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.row.title ?? ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: "#1C1B1F"
                    elide: Text.ElideRight
                }
                Text {
                    textFormat: Text.PlainText
                    width: parent.width
                    text: root.row.subtitle ?? ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: "#6E6A75"
                    wrapMode: Text.Wrap
                }
            }
        }
    }
}
