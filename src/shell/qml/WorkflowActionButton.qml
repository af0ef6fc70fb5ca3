import QtQuick
import Korvel

// One control of the workflow's bottom area, drawn from its descriptor (`control`: label, enabled,
// reason, spinner, forwardArrow, outlined, reviewLabel, destination): filled for the main action,
// outlined for the others, a spinner while a busy action runs; its label names where the job
// runs. It explains itself while disabled.
ControlExplanation {
    id: root
    property var control: ({})
    property real buttonWidth: -1
    signal pressed()
    reason: control.reason ?? ""
    accessibleName: control.label ?? ""

    Rectangle {
        id: button
        // Named only while shown: the bar and the dock hold copies of the same control.
        objectName: visible ? "workflow-button-" + (root.control.label ?? "") : ""
        readonly property bool outlined: root.control.outlined === true
        enabled: root.control.enabled === true
        readonly property color ink: outlined ? KorvelTheme.onSurface : KorvelTheme.onPrimary
        // From the parts' own widths, so that a fixed width can cut the label without a loop.
        readonly property real extras: (spinner.visible ? spinner.width + 8 : 0) + (arrow.visible ? arrow.implicitWidth + 8 : 0)
        implicitWidth: (reviewLabel.visible ? reviewLabel.implicitWidth : label.implicitWidth) + extras + 40
        width: root.buttonWidth >= 0 ? root.buttonWidth : implicitWidth
        height: 52
        radius: 26
        opacity: enabled || root.control.spinner === true ? 1 : 0.45
        color: outlined ? KorvelTheme.surfaceContainerLowest : KorvelTheme.primary
        border.color: outlined ? KorvelTheme.outline : "transparent"
        border.width: outlined ? 1 : 0
        Accessible.role: Accessible.Button
        Accessible.name: root.control.label ?? ""
        activeFocusOnTab: enabled
        Keys.onReturnPressed: root.pressed()
        Keys.onEnterPressed: root.pressed()
        Keys.onSpacePressed: root.pressed()

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            LoadingSpinner {
                id: spinner
                visible: root.control.spinner === true
                anchors.verticalCenter: parent.verticalCenter
                ink: KorvelTheme.onPrimary
            }
            // The review's labels cut to one line; the others name where their job runs.
            KorvelReviewActionLabel {
                id: reviewLabel
                visible: root.control.reviewLabel === true
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(40, button.width - 40 - button.extras))
                height: implicitHeight
                label: root.control.label ?? ""
                color: button.ink
            }
            KorvelActionLabel {
                id: label
                visible: root.control.reviewLabel !== true
                anchors.verticalCenter: parent.verticalCenter
                label: root.control.label ?? ""
                destination: root.control.destination ?? ""
                destinationDetail: root.control.destinationDetail ?? ""
                color: button.ink
            }
            Text {
                id: arrow
                visible: root.control.forwardArrow === true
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
