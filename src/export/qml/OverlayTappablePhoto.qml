// qmllint disable unqualified
import QtQuick
import QtQuick.Controls
import Korvel

// A tap opens the photo in the editor, when it is finished and nothing else runs; the photo flies
// into the editor under its transition tag.
Item {
    id: root
    property var model: null
    property var card: ({})
    signal contentArrived()
    readonly property bool tappable: root.card.tappable === true && root.model !== null && !root.model.working

    objectName: "enlarge-overlay-" + (root.card.id !== undefined ? root.card.id : "")
    Accessible.role: Accessible.Button
    Accessible.name: root.card.editLabel !== undefined ? root.card.editLabel : ""

    PhotoEditorImage {
        id: image
        anchors.fill: parent
        tag: root.card.tag !== undefined ? root.card.tag : ""
        OverlayPhotoPreview {
            anchors.fill: parent
            card: root.card
            onContentArrived: root.contentArrived()
        }
        // Made only while it flies: a card of this screen never does, and a second preview per
        // card (its photo and its painted callouts) was made with every card and never shown.
        flight: Loader {
            anchors.fill: parent
            active: image.flying
            sourceComponent: OverlayPhotoPreview {
                card: root.card
                radius: 0
            }
        }
    }
    ControlExplanation {
        anchors.fill: parent
        reason: root.model !== null ? root.model.controlReason : ""
        MouseArea {
            width: root.width
            height: root.height
            enabled: root.tappable
            cursorShape: root.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: root.model.editSlide(root.card.id)
        }
    }
}
