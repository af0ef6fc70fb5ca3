import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvel

// The terms acceptance of the account screens: a link to the terms and privacy text and the
// acceptance box. Without `changeAction` the box shows its value and takes no taps.
ColumnLayout {
    id: root
    property bool accepted: false
    // function (bool) or null; not named on…, which QML reads as a signal handler
    property var changeAction: null
    readonly property bool dialogOpen: dialog.visible
    // The colours of the surrounding theme (light by default; the entry screens are dark).
    property color ink: "#1c1b1f"
    property color mutedInk: "#77757f"
    property color linkInk: KorvelTheme.accent
    property bool darkSurface: false

    spacing: 4

    Button {
        objectName: "readTerms"
        text: KorvelViewRules.readTermsLabel
        flat: true
        palette.buttonText: root.linkInk
        onClicked: dialog.open()
    }

    CheckDelegate {
        id: box
        objectName: "acceptTerms"
        Layout.fillWidth: true
        LayoutMirroring.enabled: true  // the box leads
        LayoutMirroring.childrenInherit: false
        checked: root.accepted
        enabled: typeof root.changeAction === "function"
        onToggled: {
            const value = checked
            checked = Qt.binding(() => root.accepted)
            root.changeAction(value)
        }
        background: Rectangle { color: root.darkSurface ? "transparent" : "white" }
        // Drawn, not the style's image: the box shows its value in every state.
        indicator: Rectangle {
            x: box.leftPadding
            y: box.topPadding + (box.availableHeight - height) / 2
            implicitWidth: 20
            implicitHeight: 20
            radius: 4
            color: box.checked ? (box.enabled ? KorvelTheme.accent : "#b9b6c2") : "transparent"
            border.color: box.enabled ? KorvelTheme.accent : "#b9b6c2"
            border.width: 2
            Rectangle {
                visible: box.checked
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 2
                color: "white"
            }
        }
        contentItem: Text {
            textFormat: Text.PlainText
            leftPadding: box.indicator.width + box.spacing
            text: KorvelViewRules.termsAcceptLabel
            wrapMode: Text.Wrap
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            color: box.enabled ? root.ink : root.mutedInk
            horizontalAlignment: Text.AlignLeft
        }
    }

    Dialog {
        id: dialog
        objectName: "termsDialog"
        parent: Overlay.overlay
        modal: true
        anchors.centerIn: parent
        width: parent !== null ? Math.min(parent.width - 32, 560) : 320
        height: parent !== null ? Math.min(parent.height - 48, 640) : 480
        title: KorvelViewRules.termsTitle
        standardButtons: Dialog.Close
        ScrollView {
            anchors.fill: parent
            clip: true
            TextEdit {
                textFormat: TextEdit.PlainText
                objectName: "termsText"
                width: dialog.availableWidth
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: KorvelViewRules.termsText()
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
        }
    }
}
