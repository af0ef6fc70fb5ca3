pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// The post text dialog: the export's result line, "Copy all", the missing-copy round, one button
// per section with why it is empty, the photo line, the last result, and "Done".
Rectangle {
    id: root
    property var model: null
    readonly property bool ready: model !== null

    color: Qt.rgba(0, 0, 0, 0.4)

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
    }

    component Small: Text {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        font.family: KorvelTheme.fontFamily
        font.pixelSize: KorvelTheme.captionSize
        color: KorvelTheme.onSurfaceVariant
        wrapMode: Text.Wrap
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
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: body
                width: parent.width
                spacing: 12

                Text {
                    textFormat: Text.PlainText
                    objectName: "exportCopyTitle"
                    Layout.fillWidth: true
                    text: root.ready ? root.model.title : ""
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
                    text: root.ready ? root.model.message : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: KorvelTheme.bodySize
                    color: KorvelTheme.onSurface
                    wrapMode: Text.WrapAnywhere
                }
                Text {
                    Layout.fillWidth: true
                    text: "Copy each section separately, or choose one below."
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: KorvelTheme.bodySize
                    color: KorvelTheme.onSurface
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "export-copy-all"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 52
                    text: "Copy all"
                    highlighted: true
                    enabled: root.ready && root.model.copyAllEnabled
                    font.family: KorvelTheme.fontFamily
                    onClicked: root.model.pressCopyAll()
                }
                Small { text: root.ready ? root.model.copyAllNote : "" }
                Button {
                    objectName: "exportCopyGenerate"
                    Layout.fillWidth: true
                    Layout.minimumHeight: 48
                    visible: root.ready && root.model.generateShown
                    text: root.ready ? root.model.generateLabel : ""
                    highlighted: true
                    enabled: root.ready && root.model.generateEnabled
                    font.family: KorvelTheme.fontFamily
                    onClicked: root.model.pressGenerate()
                }
                Repeater {
                    model: root.ready ? root.model.sections : []
                    delegate: ColumnLayout {
                        id: section
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 4
                        ControlExplanation {
                            Layout.fillWidth: true
                            reason: section.modelData.reason
                            Button {
                                objectName: "exportCopySection" + section.index
                                width: body.width
                                height: 48
                                enabled: section.modelData.enabled
                                leftPadding: 14
                                font.family: KorvelTheme.fontFamily
                                contentItem: Text {
                                    textFormat: Text.PlainText
                                    text: section.modelData.button
                                    font.family: KorvelTheme.fontFamily
                                    font.pixelSize: KorvelTheme.bodySize
                                    color: parent.enabled ? KorvelTheme.onSurface : KorvelTheme.mutedForeground
                                    horizontalAlignment: Text.AlignLeft
                                    verticalAlignment: Text.AlignVCenter
                                    elide: Text.ElideRight
                                }
                                onClicked: root.model.pressSection(section.index)
                            }
                        }
                        Small {
                            visible: text.length > 0
                            text: section.modelData.emptyReason
                        }
                    }
                }
                Small { text: root.ready ? root.model.photoLine : "" }
                Text {
                    textFormat: Text.PlainText
                    objectName: "export-copy-feedback"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: root.ready ? root.model.feedback : ""
                    Accessible.name: text
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: KorvelTheme.bodySize
                    font.weight: Font.DemiBold
                    color: KorvelTheme.onSurface
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "exportCopyDone"
                    Layout.alignment: Qt.AlignRight
                    text: "Done"
                    enabled: root.ready && !root.model.checkingCopy
                    font.family: KorvelTheme.fontFamily
                    onClicked: root.model.done()
                }
            }
        }
    }
}
