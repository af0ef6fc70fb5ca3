import QtQuick
import QtQuick.Controls
import Korvel

// Wraps one control and, while it is disabled (or when forced), tells why: a tooltip after a
// short rest or on a tap, the reason as the accessible description, and optionally a line below.
// A disabled control takes no input, so hover and tap live on this wrapper.
Column {
    id: root
    property string reason: ""
    property bool showReason: false
    property bool forced: false
    // The wrapped control's name for the explained node.
    property string accessibleName: ""
    default property alias content: holder.data
    readonly property Item control: holder.children.length > 0 ? holder.children[0] : null
    readonly property bool explained: forced
        || (control !== null && KorvelViewRules.disabled(control, control.enabled))
    // The tip answers a pointer only while the control is out of use on its own: greyed with its
    // whole page or area (a page on its way out, a dock's actions as they come in), it would tell
    // its own reason where that does not hold.
    readonly property bool tips: root.explained && root.enabled && root.reason.length > 0
    readonly property bool tipShown: tip.item !== null && (tip.item as ToolTip).visible

    spacing: explained && showReason ? 6 : 0

    Item {
        id: holder
        objectName: "explanationHolder"
        width: root.control !== null ? root.control.width : 0
        height: root.control !== null ? root.control.height : 0

        Accessible.role: root.explained ? Accessible.Button : Accessible.NoRole
        Accessible.name: root.accessibleName
        Accessible.description: root.explained ? root.reason : ""
        Accessible.ignored: !root.explained

        property bool tapped: false

        HoverHandler {
            id: hover
            enabled: root.tips
        }
        TapHandler {
            enabled: root.tips
            // Passive, so that a forced control keeps its own taps.
            gesturePolicy: TapHandler.DragThreshold
            grabPermissions: PointerHandler.ApprovesTakeOverByAnything
            onTapped: {
                holder.tapped = true
                if (tip.item !== null) (tip.item as ToolTip).open()
            }
        }
    }

    // Made only while it is asked for (a rest over the control or a tap) and there is a reason to
    // tell: a page of enabled controls makes no tooltips, and neither does a page disabled under
    // another one. It has no size, so the column leaves no place for it; the tip shows over the
    // holder.
    Loader {
        id: tip
        active: root.tips && (hover.hovered || holder.tapped)
        // The tip reads the wrapper's ids, which the linter cannot follow into the component.
        // qmllint disable unqualified
        sourceComponent: ToolTip {
            id: tipItem
            objectName: "explanationTip"
            parent: holder
            text: root.reason
            delay: holder.tapped ? 0 : KorvelViewRules.tooltipDelay
            timeout: KorvelViewRules.tooltipTimeout
            visible: root.tips && (hover.hovered || holder.tapped)
            onClosed: holder.tapped = false
            contentItem: Text {
                text: tipItem.text
                textFormat: Text.PlainText
                font: tipItem.font
                wrapMode: Text.Wrap
                color: tipItem.palette.toolTipText
            }
        }
        // qmllint enable unqualified
    }

    Text {
        textFormat: Text.PlainText
        objectName: "explanationLine"
        visible: root.explained && root.showReason
        width: Math.min(implicitWidth, Math.max(holder.width, 200))
        text: root.reason
        wrapMode: Text.Wrap
        color: KorvelTheme.mutedForeground
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 12
    }
}
