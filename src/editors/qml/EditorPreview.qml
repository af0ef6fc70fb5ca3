pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// The classic editor's photo canvas: a 9:16 photo frame centred in the space given, with the
// photo, the callouts, and for the arrow tool the links and handles of the selected arrow.
// Presses and drags on the photo move captions and arrows.
Item {
    id: root

    property CalloutEditorModel model: null
    property bool cleanPreview: false
    property bool panMode: false
    property bool showSafeZones: false
    property bool flying: false
    property real flightProgress: 1
    // The frame's height; the whole height by default.
    property real frameHeight: root.height
    // The photo frame, for the gutter's drags.
    readonly property size frameSize: Qt.size(photoFrame.width, photoFrame.height)
    readonly property Item frameItem: photoFrame

    readonly property bool arrowTool: root.model !== null && root.model.tool === "arrow" && root.model.hasArrow

    implicitWidth: 360
    implicitHeight: 640

    PhotoEditorImage {
        id: photoFrame
        anchors.centerIn: parent
        height: Math.min(root.frameHeight, root.height)
        width: height * 0.5625
        clip: true
        tag: root.model !== null ? root.model.photoTag : ""
        flying: root.flying
        progress: root.flightProgress

        EditorPhoto {
            id: photo
            anchors.fill: parent
            model: root.model
        }

        EditorPainter {
            anchors.fill: parent
            model: root.model
            cleanPreview: root.cleanPreview
            showSafeZones: root.showSafeZones
        }

        ArrowProxyLinks {
            anchors.fill: parent
            model: root.model
            visible: !root.cleanPreview && root.arrowTool
        }

        EditorGestureArea {
            anchors.fill: parent
            model: root.model
            frame: photoFrame
            interactive: !root.cleanPreview && !root.panMode
        }

        // Made when the arrow tool first shows them, and kept.
        Item {
            id: handles
            anchors.fill: parent
            readonly property bool shown: !root.cleanPreview && !root.panMode && root.arrowTool
            property bool made: false
            onShownChanged: if (handles.shown) handles.made = true
            Component.onCompleted: if (handles.shown) handles.made = true
            visible: handles.shown
            Repeater {
                model: handles.made ? 1 : 0
                delegate: Item {
                    width: handles.width
                    height: handles.height
                    ArrowHandle {
                        model: root.model
                        key: "start"
                        label: "Start"
                        frame: photoFrame
                        interactive: root.model !== null && !root.model.busy
                    }
                    ArrowHandle {
                        model: root.model
                        key: "curve"
                        label: "Curve"
                        frame: photoFrame
                        interactive: root.model !== null && !root.model.busy
                    }
                    ArrowHandle {
                        model: root.model
                        key: "end"
                        label: "End"
                        frame: photoFrame
                        interactive: root.model !== null && !root.model.busy
                    }
                }
            }
        }

        flight: PhotoEditorFlight {
            anchors.fill: parent
            model: root.model
            photo: photo
            progress: root.flightProgress
        }
    }
}
