pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// The common modal bottom sheet route: a transparent route whose content draws its own surface,
// at most 680 wide and centred, as tall as its content asks (never above the window), over a
// barrier labelled "Dismiss" that does not close it. The content may declare `property Item route`
// and call route.pop(value); Escape (the back action) closes it without a value unless refused.
Item {
    id: root
    property Component sheet: null
    property string routeName: ""
    property real maxWidth: 680
    property bool dismissible: false
    property string barrierLabel: "Dismiss"
    property bool centred: false
    property bool backRefused: false
    readonly property bool shown: popup.visible
    readonly property QtObject content: popup.contentItem !== null ? (popup.contentItem as Loader).item : null

    // What the route was popped with (hasResult false: closed otherwise); then, after the
    // closing transition, finished.
    signal popped(var result, bool hasResult)
    signal finished()

    property bool answered: false

    function show() { popup.open() }
    function pop(result) {
        if (!root.answered) {
            root.answered = true
            root.popped(result, true)
        }
        popup.close()
    }
    function dismiss() { popup.close() }

    Popup {
        id: popup
        objectName: "approvalSheet"
        parent: Overlay.overlay
        modal: true
        focus: true
        dim: true
        closePolicy: root.dismissible ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape)
                                      : (root.backRefused ? Popup.NoAutoClose : Popup.CloseOnEscape)
        padding: 0
        width: parent !== null ? Math.min(parent.width, root.maxWidth) : root.maxWidth
        height: parent !== null ? Math.min(parent.height, implicitContentHeight) : implicitContentHeight
        x: parent !== null ? (parent.width - width) / 2 : 0
        y: parent === null ? 0 : root.centred ? (parent.height - height) / 2 : parent.height - height
        background: Item {}

        Overlay.modal: Rectangle {
            color: "#52000000"
            Accessible.role: Accessible.Button
            Accessible.name: root.barrierLabel
        }

        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 220; easing.type: Easing.OutCubic }
        }
        exit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200; easing.type: Easing.InCubic }
        }

        contentItem: Loader {
            sourceComponent: root.sheet
            onLoaded: {
                if (item.hasOwnProperty("route")) item.route = root
            }
        }

        onClosed: {
            if (!root.answered) {
                root.answered = true
                root.popped(undefined, false)
            }
            root.finished()
        }
    }
}
