// qmllint disable unqualified
import QtQuick
import Korvel

// The chooser as a creation page: the app bar "Export & post" over the creation step bar at its
// export step, the content centred (at most 720 wide, padded 20), and the destination at the bottom,
// in the creation dock when one is given or the route's scope brings one (inside the navigation),
// else padded (20, 8, 20, 12). While the choice is being finished the page takes no input.
Rectangle {
    id: root
    property var model: null
    property var routeScope: null
    readonly property var creationDock: root.model !== null && root.model.dock !== null ? root.model.dock
                                       : root.routeScope !== null ? root.routeScope.creationDock : null
    readonly property bool docked: root.creationDock !== null && root.creationDock !== undefined

    color: "#F7F4F0"

    // While the route fades in or out, the content is drawn into a picture that each frame only
    // blends: the software renderer otherwise blended every row, photo and text of it at each step.
    // The picture is taken again only in a frame after the list changed (a row made during the fade
    // in, a scroll), so the fade out finds it ready.
    readonly property real routeOpacity: root.parent !== null ? root.parent.opacity : 1
    readonly property bool blending: root.routeOpacity > 0 && root.routeOpacity < 1

    Column {
        id: top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top

        Item {
            width: top.width
            height: 56
            RouteBackButton {
                objectName: "export-back"
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                routeScope: root.routeScope
            }
            Text {
                textFormat: Text.PlainText
                anchors.centerIn: parent
                text: root.model ? root.model.title : ""
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 18
                font.weight: Font.Bold
                color: "#1C1B1F"
            }
        }
        // The creation step bar, as the workflow draws it; no step can be tapped here. Made the
        // turn after the page, in a space of its height.
        Loader {
            width: Math.min(root.width, 720) - 40
            height: 40
            anchors.horizontalCenter: parent.horizontalCenter
            active: content.made >= 1
            sourceComponent: CreationProgress {
                objectName: "creationStepBar"
                stepLabels: root.model ? root.model.stepLabels : []
                stepIndex: root.model ? root.model.stepIndex : 0
            }
        }
    }

    ExportChooserContent {
        id: content
        anchors.top: top.bottom
        anchors.bottom: bottom.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(root.width, 720) - 40
        lead: 1
        model: root.model
    }

    // Drawn as taken, in the frame that takes it: as an item layer each take showed from the frame
    // after it, through a fresh upright copy of the whole list. Between fades nothing draws the
    // picture, which keeps its record of the list's changes.
    KorvelLivePicture {
        x: content.x
        y: content.y
        width: root.blending ? content.width : 0
        height: root.blending ? content.height : 0
        sourceItem: content
        shown: root.blending
        // As the layer was: the route slides the page by fractions of a pixel, where a smooth
        // picture was drawn through the slow filtered path, and blurred.
        smooth: false
    }

    Item {
        id: bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: root.docked ? 52 + 24 : 72

        // Made once the dock exists, the second turn after the page (the step bar has the first):
        // the dock starts its entrance when it is built.
        Loader {
            id: dockLoader
            active: root.docked && content.made >= 2
            x: 16
            y: 12
            width: bottom.width - 32
            sourceComponent: CreationNavigationDock {
                objectName: "exportCreationDock"
                width: dockLoader.width
                dock: root.creationDock
                ExportSaveButton {
                    buttonWidth: Math.max(0, dockLoader.width - 70)
                    model: root.model
                }
            }
        }
        // Made only where no dock carries it.
        Loader {
            active: !root.docked
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 8
            sourceComponent: ExportSaveButton {
                buttonWidth: Math.min(root.width, 720) - 40  // the bottom area spans the page
                model: root.model
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.model !== null && root.model.finishing
        visible: enabled
        hoverEnabled: true
    }
}
