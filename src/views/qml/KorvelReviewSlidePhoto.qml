import QtQuick
import QtQuick.Controls
import Korvel

// A slide's photo area in the review, 9:16 with rounded corners: the saved photo (a tap opens the
// full-size preview) or, without one, a light placeholder with a spinner or an icon and the
// slide's state; the approval badge over the top right corner may overflow it.
Item {
    id: root
    property var node: ({})
    property var view: null
    readonly property bool hasAsset: node.hasAsset === true
    implicitHeight: width / 0.5625

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 11
        color: "#F2EFF8"
        clip: true

        SavedPhotoReviewPreview {
            id: saved
            anchors.fill: parent
            visible: root.hasAsset
            scope: root.view !== null ? root.view.scope : ""
            // The library's grid preview shows while the full photo loads. The slide's JSON is a
            // held text: passed on to C++ as it is, never read here.
            loadingPreview: root.node.slideJson !== undefined ? gridPreview : null
            choice: root.node.preview !== undefined ? root.node.preview : ({ kind: "plain", path: "", layersJson: "[]" })
        }
        Component {
            id: gridPreview
            LocalGridWhileLoading {
                scope: root.view !== null ? root.view.scope : ""  // qmllint disable unqualified
                projectId: root.node.projectId || ""  // qmllint disable unqualified
                slide: root.node.slideJson !== undefined ? root.node.slideJson : ""  // qmllint disable unqualified
            }
        }
        Column {
            visible: !root.hasAsset
            anchors.centerIn: parent
            spacing: 10
            LoadingSpinner {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.node.active === true
                width: 28
                height: 28
            }
            KorvelGlyph {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.node.active !== true && root.node.failed === true
                width: 40
                height: 40
                name: "warning"
                ink: KorvelTheme.schemeError
            }
            KorvelNavIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.node.active !== true && root.node.failed !== true
                width: 40
                height: 40
                name: "image"
                ink: KorvelTheme.onSurfaceVariant
            }
            Text {
                textFormat: Text.PlainText
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.node.stateText !== undefined ? root.node.stateText : ""
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
        }
        activeFocusOnTab: root.hasAsset || activeFocus
        Keys.onReturnPressed: if (root.view !== null) root.view.trigger(root.node.tapAction)
        Keys.onEnterPressed: if (root.view !== null) root.view.trigger(root.node.tapAction)
        Keys.onSpacePressed: if (root.view !== null) root.view.trigger(root.node.tapAction)
        TapHandler {
            enabled: root.hasAsset
            onTapped: if (root.view !== null) root.view.trigger(root.node.tapAction)
        }
    }
    PhotoApprovalButton {
        visible: root.hasAsset && root.node.showBadge === true && (root.node.approvalKey || "").length > 0
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: -6
        anchors.topMargin: -6
        control: visible && root.view !== null ? root.view.approvalControl(root.node.approvalKey) : null
    }
}
