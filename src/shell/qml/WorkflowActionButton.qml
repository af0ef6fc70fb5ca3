import QtQuick
import Korvel

// One control of the workflow's bottom area, drawn from its descriptor (`spec`: label, enabled,
// reason, spinner, forwardArrow, outlined, destination): filled for the main action, outlined
// for the others, a spinner while a busy action runs, and the chip naming where the job runs.
// It explains itself while disabled.
ControlExplanation {
    id: root
    property var spec: ({})
    property real buttonWidth: -1
    signal pressed()
    reason: spec.reason ?? ""
    accessibleName: spec.label ?? ""

    Rectangle {
        id: button
        // Named only while shown: the bar and the dock hold copies of the same control.
        objectName: visible ? "workflow-button-" + (root.spec.label ?? "") : ""
        readonly property bool outlined: root.spec.outlined === true
        enabled: root.spec.enabled === true
        // From the parts' own widths, so that a fixed width can cut the label without a loop.
        readonly property real extras: (spinner.visible ? spinner.width + 8 : 0) + (arrow.visible ? arrow.implicitWidth + 8 : 0)
            + (chip.visible ? chip.width + 8 : 0)
        implicitWidth: label.implicitWidth + extras + 40
        width: root.buttonWidth >= 0 ? root.buttonWidth : implicitWidth
        height: 52
        radius: 26
        opacity: enabled || root.spec.spinner === true ? 1 : 0.45
        color: outlined ? KorvelTheme.surfaceContainerLowest : KorvelTheme.primary
        border.color: outlined ? KorvelTheme.outline : "transparent"
        border.width: outlined ? 1 : 0
        Accessible.role: Accessible.Button
        Accessible.name: root.spec.label ?? ""

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            LoadingSpinner {
                id: spinner
                visible: root.spec.spinner === true
                anchors.verticalCenter: parent.verticalCenter
                ink: KorvelTheme.onPrimary
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: root.spec.label ?? ""
                elide: Text.ElideRight
                width: Math.min(implicitWidth, Math.max(40, button.width - 40 - button.extras))
                color: button.outlined ? KorvelTheme.onSurface : KorvelTheme.onPrimary
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
                font.weight: Font.Bold
            }
            Text {
                id: arrow
                visible: root.spec.forwardArrow === true
                anchors.verticalCenter: parent.verticalCenter
                text: "→"
                color: KorvelTheme.onPrimary
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            Rectangle {
                id: chip
                visible: (root.spec.destination ?? "").length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: chipText.implicitWidth + 14
                height: 22
                radius: 11
                color: button.outlined ? KorvelTheme.surfaceContainerHigh : Qt.rgba(1, 1, 1, 0.22)
                Accessible.name: "Processing device: " + (root.spec.destination ?? "") + ". " + (root.spec.destinationDetail ?? "")
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    text: root.spec.destination ?? ""
                    color: button.outlined ? KorvelTheme.onSurfaceVariant : KorvelTheme.onPrimary
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
            }
        }
        TapHandler {
            enabled: button.enabled
            onTapped: root.pressed()
        }
    }
}
