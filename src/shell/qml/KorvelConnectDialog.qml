import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// "Connect your korvel": the manual back-end address and access token over a dimmed page.
// `form` is a ManualConnectionForm; "Save connection" follows its `canSave`.
Item {
    id: root
    property var form: null
    signal finished(bool save)

    readonly property bool canSave: form !== null && form.canSave

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    Rectangle {
        id: dialog
        anchors.centerIn: parent
        width: Math.min(500 + 48, root.width - 32)
        height: body.implicitHeight + 48
        radius: 24
        color: KorvelTheme.surfaceContainerLowest
        border.color: KorvelTheme.outlineVariant

        ColumnLayout {
            id: body
            anchors.fill: parent
            anchors.margins: 24
            spacing: 14

            Text {
                text: "Connect your korvel"
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.form !== null ? root.form.note : ""
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 14
            }
            TextField {
                id: address
                objectName: "backendAddress"
                Layout.fillWidth: true
                placeholderText: "http://127.0.0.1:8787"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                text: root.form !== null ? root.form.address : ""
                onTextEdited: if (root.form !== null) root.form.address = text
                Accessible.name: "Backend address"
            }
            Text {
                text: "Backend address"
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
                Layout.topMargin: -10
            }
            TextField {
                id: token
                objectName: "backendToken"
                Layout.fillWidth: true
                echoMode: TextInput.Password
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                text: root.form !== null ? root.form.token : ""
                onTextEdited: if (root.form !== null) root.form.token = text
                Accessible.name: "Backend access token"
            }
            Text {
                text: "Backend access token"
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
                Layout.topMargin: -10
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: root.form !== null ? root.form.help : ""
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 12
                lineHeight: 1.2
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 10
                KorvelPlainButton {
                    Layout.alignment: Qt.AlignTop
                    text: "Cancel"
                    onClicked: root.finished(false)
                }
                ControlExplanation {
                    reason: root.form !== null ? root.form.reason : ""
                    showReason: true
                    forced: !root.canSave
                    Layout.alignment: Qt.AlignTop
                    Layout.maximumWidth: 240
                    accessibleName: "Save connection"
                    KorvelPlainButton {
                        objectName: "saveConnection"
                        text: "Save connection"
                        enabled: root.canSave
                        filled: true
                        onClicked: root.finished(true)
                    }
                }
            }
        }
    }
}
