import QtQuick
import QtQuick.Controls
import Korvel

// A photo by its stored path or web address, fitted inside: nothing gives a grey box with the
// unavailable mark; "http…" loads from the web; any other text is a stored photo of the library
// `scope` names, which may not have reached this device yet: its state (KorvelPrivatePhoto) retries
// a failed load by itself while the page is on top and says where the photo is when it gives up.
// A stored photo decodes only once its placeholder was on screen and no scroll view around it
// moves fast, so a flung grid decodes nothing it passes over.
Rectangle {
    id: root
    property string scope: ""
    property string path: ""
    // Fitted inside by default; covers crop to fill.
    property int fillMode: Image.PreserveAspectFit
    // Shown while a stored photo loads (the slide's grid preview), or none.
    property Component loadingPreview: null
    // Raise when the library behind `scope` changed: a failed stored photo reloads at once.
    property int revision: 0
    // Whether the page holding the view is the top page: the nearest item that tells.
    property bool topPage: {
        for (let p = root.parent; p !== null; p = p.parent) {
            if (p.korvelPageOnTop !== undefined) return p.korvelPageOnTop
        }
        return true
    }
    // Drawn over the shown frame (callouts); any item.
    default property alias decoration: decorations.data
    readonly property bool web: path.startsWith("http")
    readonly property bool ready: web ? image.status === Image.Ready : stored.display === "photo"
    readonly property size paintedSize: web ? Qt.size(image.paintedWidth, image.paintedHeight) : Qt.size(frame.paintedWidth, frame.paintedHeight)
    readonly property string display: web ? "" : stored.display
    color: "#EEEEEE"

    // Only an absolute https address is fetched; anything else shows the placeholder unrequested.
    KorvelWebPhotoSource {
        id: webSource
        address: root.web ? root.path : ""
    }

    KorvelPrivatePhoto {
        id: stored
        objectName: "privatePhoto"
        scope: root.web ? "" : root.scope
        path: root.web ? "" : root.path
        hasLoadingPreview: root.loadingPreview !== null
        boxWidth: root.width
        boxHeight: root.height
        devicePixelRatio: Screen.devicePixelRatio
        topPage: root.topPage
        revision: root.revision
        // The decode waits for the deferred preview below: until its placeholder was seen and
        // while a scroll view around it moves fast, only the loading placeholder shows.
        deferred: true
        released: deferral.builtFor
    }
    KorvelDeferredPreview {
        id: deferral
        objectName: "photoDeferral"
        anchors.fill: parent
        visible: !root.web
        request: stored.request
    }

    // The stored photo's last frame, kept while a new load of it runs.
    KorvelPrivatePhotoFrame {
        id: frame
        // Named as the web photo's image: what shows the photo, with its status.
        objectName: "photoViewImage"
        anchors.fill: parent
        visible: !root.web && (stored.display === "photo" || stored.display === "previous")
        photo: stored
        fillMode: root.fillMode
    }
    Image {
        id: image
        objectName: "photoViewImage"
        anchors.fill: parent
        fillMode: root.fillMode
        asynchronous: true
        visible: root.web
        // Nothing loads before the view has its width, so the first read is at its real size.
        source: !root.web || root.width <= 0 ? "" : webSource.source
        sourceSize.width: Math.max(1, Math.min(1080, Math.ceil(root.width * Screen.devicePixelRatio)))
    }
    Item {
        id: decorations
        visible: root.web ? image.status === Image.Ready : (stored.display === "photo" || stored.display === "previous")
        anchors.centerIn: parent
        width: root.paintedSize.width
        height: root.paintedSize.height
    }

    // Web photos.
    LoadingSpinner {
        anchors.centerIn: parent
        width: 22
        height: 22
        visible: root.web && image.status === Image.Loading
    }
    KorvelPhotoPlaceholder {
        anchors.fill: parent
        visible: root.path.length === 0 || (root.web && (image.status === Image.Error || !webSource.valid))
    }

    // Stored photos: loading.
    Loader {
        anchors.fill: parent
        active: root.display === "preview"
        sourceComponent: root.loadingPreview
    }
    Column {
        anchors.centerIn: parent
        spacing: 12
        visible: root.display === "loadingText"
        KorvelGridLoadingBar {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 3
            Accessible.role: Accessible.ProgressBar
            Accessible.name: stored.loadingText
        }
        Text {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: stored.loadingText
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
        }
    }
    KorvelGridLoadingBar {
        anchors.centerIn: parent
        visible: root.display === "loadingBar"
        width: 40
        height: 3
        Accessible.role: Accessible.ProgressBar
        Accessible.name: stored.loadingText
    }

    // Stored photos: not here yet.
    Item {
        objectName: "photoMissingIcon"
        anchors.centerIn: parent
        visible: root.display === "icon"
        width: Math.min(24, root.width, root.height)
        height: width
        Accessible.role: Accessible.Graphic
        Accessible.name: stored.iconTooltip
        HoverHandler { id: iconHover }
        ToolTip.visible: iconHover.hovered
        ToolTip.text: stored.iconTooltip
        KorvelNavIcon {
            anchors.fill: parent
            name: "image"
            ink: KorvelTheme.onSurfaceVariant
            Accessible.ignored: true
        }
    }
    Column {
        objectName: "photoWaiting"
        anchors.centerIn: parent
        width: Math.min(root.width - 24, 320)
        spacing: 12
        visible: root.display === "message"
        Text {
            objectName: "photoWaitingText"
            textFormat: Text.PlainText
            width: parent.width
            text: stored.message
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: KorvelTheme.onSurfaceVariant
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 13
        }
        Button {
            objectName: "photoRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: stored.retryText
            onClicked: stored.retry()
        }
    }
}
