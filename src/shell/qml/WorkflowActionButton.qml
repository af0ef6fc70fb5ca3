import QtQuick
import Korvel

// One control of the workflow's bottom area, drawn from its descriptor (`spec`: label, enabled,
// reason, spinner, forwardArrow, outlined, reviewLabel, destination): filled for the main action,
// outlined for the others, a spinner while a busy action runs; its label names where the job
// runs. It explains itself while disabled.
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
        readonly property color ink: outlined ? KorvelTheme.onSurface : KorvelTheme.onPrimary
        // From the parts' own widths, so that a fixed width can cut the label without a loop.
        readonly property real extras: (spinner.visible ? spinner.width + 8 : 0) + (arrow.visible ? arrow.implicitWidth + 8 : 0)
        implicitWidth: (reviewLabel.visible ? reviewLabel.implicitWidth : label.implicitWidth) + extras + 40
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
            // The review's labels cut to one line; the others name where their job runs.
            KorvelReviewActionLabel {
                id: reviewLabel
                visible: root.spec.reviewLabel === true
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(40, button.width - 40 - button.extras))
                height: implicitHeight
                label: root.spec.label ?? ""
                color: button.ink
            }
            KorvelActionLabel {
                id: label
                visible: root.spec.reviewLabel !== true
                anchors.verticalCenter: parent.verticalCenter
                label: root.spec.label ?? ""
                destination: root.spec.destination ?? ""
                destinationDetail: root.spec.destinationDetail ?? ""
                color: button.ink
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
        }
        TapHandler {
            enabled: button.enabled
            onTapped: root.pressed()
        }
    }
}
