import QtQuick
import QtQuick.Controls
import Korvel

// A photo by its stored path or web address, fitted inside: nothing gives a grey box with the
// unavailable mark; "http…" loads from the web; any other text is a stored photo read through
// the project photo loader of the library `scope` names. The old frame stays until the new one
// is ready; a spinner shows while it loads and the placeholder when it fails.
Rectangle {
    id: root
    property string scope: ""
    property string path: ""
    property int attempt: 0
    // Fitted inside by default; covers crop to fill.
    property int fillMode: Image.PreserveAspectFit
    // Drawn over the loaded frame (callouts); any item.
    default property alias decoration: decorations.data
    readonly property bool web: path.startsWith("http")
    readonly property bool ready: image.status === Image.Ready
    readonly property size paintedSize: Qt.size(image.paintedWidth, image.paintedHeight)
    color: "#EEEEEE"

    // Only an absolute https address is fetched; anything else shows the placeholder unrequested.
    KorvelWebPhotoSource {
        id: webSource
        address: root.web ? root.path : ""
    }

    KorvelPhotoSource {
        id: stored
        scope: root.web ? "" : root.scope
        path: root.web ? "" : root.path
        attempt: root.attempt
    }

    Image {
        id: image
        objectName: "photoViewImage"
        anchors.fill: parent
        fillMode: root.fillMode
        asynchronous: true
        // Nothing loads before the view has its width, so the first read is at its real size.
        source: root.path.length === 0 || root.width <= 0 ? "" : (root.web ? webSource.source : stored.source)
        sourceSize.width: Math.max(1, Math.min(1080, Math.ceil(root.width * Screen.devicePixelRatio)))
    }
    Item {
        id: decorations
        visible: image.status === Image.Ready
        anchors.centerIn: parent
        width: image.paintedWidth
        height: image.paintedHeight
    }
    LoadingSpinner {
        anchors.centerIn: parent
        width: 22
        height: 22
        visible: image.status === Image.Loading
    }
    KorvelPhotoPlaceholder {
        anchors.fill: parent
        visible: root.path.length === 0 || image.status === Image.Error || (root.web && !webSource.valid)
    }
}
