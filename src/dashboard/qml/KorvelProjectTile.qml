import QtQuick
import Korvel

// The portrait tile of one project: its cover (or a lilac panel), a dark gradient, the name and
// its status (or slide count) at the bottom left, and "PINNED" when pinned. `tile` is a map of
// name, line, project (JSON text, "" without a photo) and pinned.
Rectangle {
    id: root
    property var tile: ({})
    property string scope: ""
    property bool enabled: true
    // Off, a cover not decoded before waits for the workers (tiles made many at a time).
    property bool decodesInFrame: true
    signal open()
    // A cover placeholder was shown (+1) or went (-1): the profile's loading progress counts them.
    signal coverLoading(int delta)

    radius: 10
    clip: true
    color: "#EEE8FC"
    Accessible.role: Accessible.Button
    Accessible.name: tile.name !== undefined ? tile.name : ""
    // The project's text read once per change of the tile: each script read of it makes a script
    // string of the whole record, and a grid's tiles change their project at every scroll.
    readonly property string project: tile.project ?? ""

    KorvelGlyph {
        visible: !cover.visible
        anchors.centerIn: parent
        name: "photo_library"
        ink: KorvelTheme.primary
        width: 28
        height: 28
    }
    SlideCoverThumbnail {
        id: cover
        anchors.fill: parent
        visible: root.project !== ""
        scope: root.scope
        project: root.project
        decodesInFrame: root.decodesInFrame
        placeholder: Component {
            KorvelProfileCoverPlaceholder {}
        }
    }
    // Whether the cover is still loading; each change is counted once, and a tile that goes while
    // its cover loads takes its count with it.
    readonly property var coverModel: (cover.thumbnail as SlideThumbnail) !== null ? (cover.thumbnail as SlideThumbnail).model : null
    readonly property bool coverPending: cover.visible && cover.hasCover && coverModel !== null
                                         && !coverModel.hasPicture && !coverModel.failed
    property bool counted: false
    function countCover() {
        if (coverPending === counted) return
        counted = coverPending
        root.coverLoading(coverPending ? 1 : -1)
    }
    onCoverPendingChanged: countCover()
    Component.onCompleted: countCover()
    Component.onDestruction: if (counted) root.coverLoading(-1)
    Rectangle {
        y: parent.height * 0.55
        width: parent.width
        height: parent.height - y
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.8) }
        }
    }
    Rectangle {
        visible: root.tile.pinned === true
        x: 6
        y: 6
        width: pinnedText.implicitWidth + 10
        height: 18
        radius: 4
        color: "#FE2C55"
        Text {
            id: pinnedText
            anchors.centerIn: parent
            text: "PINNED"
            color: "white"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 10
            font.weight: Font.Bold
        }
    }
    Column {
        x: 8
        width: parent.width - 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: root.tile.name !== undefined ? root.tile.name : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            color: "white"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Bold
        }
        Text {
            textFormat: Text.PlainText
            width: parent.width
            text: "\u25a3 " + (root.tile.line !== undefined ? root.tile.line : "")
            elide: Text.ElideRight
            color: "white"
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 11
        }
    }
    TapHandler {
        enabled: root.enabled
        onTapped: root.open()
    }
}
