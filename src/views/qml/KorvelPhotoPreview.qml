import QtQuick
import QtQuick.Controls
import Korvel
// Delegates reach the outer items by id and read descriptor maps and loaded items by name,
// which this Qt's linter cannot resolve: those checks are off for this file.
// qmllint disable unqualified property deferred-property-id type compiler

// The full-size preview of one photo: a dialog over the window at most 720 wide with its title, a
// close button and the photo (or the given view) filling the rest; a tap outside closes it.
Item {
    id: root
    property string title: ""
    property string scope: ""
    property string path: ""
    property Component image: null
    readonly property bool opened: popup.opened

    function open() {
        // Over the whole window, whatever scrolls under it.
        const overlay = root.Window.window !== null ? root.Window.window.contentItem : null
        if (overlay !== null) popup.parent = overlay
        popup.open()
    }
    function close() { popup.close() }

    Popup {
        id: popup
        objectName: "photoPreview"
        modal: true
        // Focus lets Esc reach it.
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        width: Math.min(720, (parent ? parent.width : 720) - 32)
        height: (parent ? parent.height : 800) - 48
        x: parent ? (parent.width - width) / 2 : 0
        y: 24
        padding: 16
        background: Rectangle { radius: 20; color: KorvelTheme.surfaceContainerLowest }

        contentItem: Column {
            spacing: 8
            Item {
                width: parent.width
                height: Math.max(40, titleText.implicitHeight)
                Text {
                    id: titleText
                    textFormat: Text.PlainText
                    anchors.left: parent.left
                    anchors.right: close.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.title
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: KorvelTheme.onSurface
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 17
                    font.weight: Font.Bold
                }
                ToolButton {
                    id: close
                    objectName: "photo-preview-close"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2715"
                    ToolTip.visible: hovered
                    ToolTip.text: "Close preview"
                    Accessible.name: "Close preview"
                    onClicked: popup.close()
                }
            }
            Loader {
                width: parent.width
                height: parent.height - 60
                sourceComponent: root.image !== null ? root.image : plain
            }
            Component {
                id: plain
                KorvelPhotoView { scope: root.scope; path: root.path }
            }
        }
    }
}
