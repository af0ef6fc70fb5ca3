import QtQuick
import Korvel

// The portrait tile of one project: its cover (or a lilac panel), a dark gradient, the name and
// its status (or slide count) at the bottom left, and "PINNED" when pinned. `tile` is a map (or an
// object) of name, line and pinned; `project` the project's JSON text, "" without a photo.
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
    // Bound from a typed value, the record's text goes to the cover without a script string of it:
    // a grid's tiles change their project at every scroll.
    property alias project: cover.project

    KorvelGlyph {
        visible: !cover.hasProject
        anchors.centerIn: parent
        name: "photo_library"
        ink: KorvelTheme.primary
        width: 28
        height: 28
    }
    SlideCoverThumbnail {
        id: cover
        anchors.fill: parent
        visible: hasProject
        scope: root.scope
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
