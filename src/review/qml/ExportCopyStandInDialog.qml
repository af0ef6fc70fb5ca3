import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// The post text dialog: its title, the export's result line when there is one, the title, the
// description and the on-screen text to copy, and "Done".
Rectangle {
    id: root
    property var model: null

    color: Qt.rgba(0, 0, 0, 0.4)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
    }

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(460 + 48, root.width - 32)
        height: Math.min(body.implicitHeight + 48, root.height - 32)
        radius: 24
        color: KorvelTheme.surfaceContainerLowest
        clip: true

        Flickable {
            anchors.fill: parent
            anchors.margins: 24
            contentHeight: body.implicitHeight
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: body
                width: parent.width
                spacing: 12

                Text {
                    textFormat: Text.PlainText
                    objectName: "exportCopyTitle"
                    Layout.fillWidth: true
                    text: root.model ? root.model.title : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    color: KorvelTheme.onSurface
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "exportCopyMessage"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.model ? root.model.message : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: KorvelTheme.bodySize
                    color: KorvelTheme.onSurface
                    wrapMode: Text.WrapAnywhere
                }
                Repeater {
                    model: root.model ? [
                        { label: "Title", value: root.model.postTitle },
                        { label: "Description", value: root.model.description },
                        { label: "On-screen text", value: root.model.onScreenText }
                    ] : []
                    delegate: ColumnLayout {
                        id: section
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            textFormat: Text.PlainText
                            text: section.modelData.label
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: KorvelTheme.captionSize
                            font.weight: Font.DemiBold
                            color: KorvelTheme.mutedForeground
                        }
                        TextEdit {
                            textFormat: TextEdit.PlainText
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            text: section.modelData.value.length > 0 ? section.modelData.value : "\u2014"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: KorvelTheme.bodySize
                            color: KorvelTheme.onSurface
                            wrapMode: TextEdit.Wrap
                        }
                    }
                }
                Button {
                    objectName: "exportCopyDone"
                    Layout.alignment: Qt.AlignRight
                    text: "Done"
                    font.family: KorvelTheme.fontFamily
                    onClicked: if (root.model) root.model.done()
                }
            }
        }
    }
}
