import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// One pairing request over a dimmed page: `approval` is a PhoneApproval. A press outside the
// dialog dismisses it, which answers false like "Deny".
Item {
    id: root
    property var approval: null
    signal finished(bool approve)

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea {
            anchors.fill: parent
            onClicked: root.finished(false)
        }
    }
    Rectangle {
        id: dialog
        objectName: "phoneApprovalDialog"
        anchors.centerIn: parent
        width: Math.min(500 + 48, root.width - 32)
        height: Math.min(body.implicitHeight + 48, root.height - 32)
        radius: 24
        color: KorvelTheme.surfaceContainerLowest
        border.color: KorvelTheme.outlineVariant
        MouseArea { anchors.fill: parent }

        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 24
            spacing: 14

            Text {
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: root.approval !== null ? root.approval.title : ""
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
            Flickable {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: content.implicitHeight
                contentHeight: content.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                TextEdit {
                    id: content
                    width: parent.width
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    text: root.approval !== null ? root.approval.content : ""
                    wrapMode: TextEdit.Wrap
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 14
                }
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 10
                KorvelPlainButton {
                    objectName: "denyPairing"
                    text: root.approval !== null ? root.approval.denyText : ""
                    onClicked: root.finished(false)
                }
                KorvelPlainButton {
                    objectName: "approvePairing"
                    text: root.approval !== null ? root.approval.approveText : ""
                    filled: true
                    onClicked: root.finished(true)
                }
            }
        }
    }
}
