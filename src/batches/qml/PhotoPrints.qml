pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// A batch card's photos as small tilted prints that overlap like a fanned stack; up to seven fill
// the width, more scroll sideways. `slides` is the project's slide list as JSON text (at least
// one); `thumbnail` builds the photo of a slide that has an asset (its properties `slide`, JSON
// text, and `index` are set). A tap on a print with a photo sends openSlide(slide).
Rectangle {
    id: root
    property string projectId: ""
    property string slides: "[]"
    property Component thumbnail: null
    signal openSlide(string slide)

    height: prints.contentHeight
    radius: 14
    color: "#F4F2F8"
    clip: true
    antialiasing: true

    PhotoPrintsModel {
        id: prints
        projectId: root.projectId
        slides: root.slides
        availableWidth: root.width
    }

    Flickable {
        id: scroll
        objectName: "photoPrintsScroll"
        anchors.fill: parent
        contentWidth: prints.contentWidth
        contentHeight: prints.contentHeight
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        KorvelScrollActivity.notifies: true
        property bool restored: false

        // The position is kept per project, so a rebuilt card finds its strip where it was.
        onContentXChanged: if (restored) KorvelScrollPositions.write(prints.scrollKey, contentX)
        onContentWidthChanged: restore()
        Component.onCompleted: restore()
        function restore() {
            if (prints.contentWidth <= 0 || root.width <= 0) return
            const limit = Math.max(0, prints.contentWidth - root.width)
            contentX = Math.min(limit, KorvelScrollPositions.read(prints.scrollKey, 0))
            restored = true
        }

        Repeater {
            model: prints.count
            delegate: Item {
                id: print
                required property int index
                // Read again whenever the geometry changes (a width that arrives after the prints).
                readonly property var info: prints.contentWidth >= 0 ? prints.printAt(index) : ({})
                readonly property bool hasPhoto: info.hasPhoto === true
                objectName: info.key !== undefined ? info.key : ""
                x: info.left !== undefined ? info.left : 0
                y: info.top !== undefined ? info.top : 0
                width: prints.printWidth
                height: prints.printHeight
                rotation: info.rotation !== undefined ? info.rotation : 0
                antialiasing: true
                // Each print is its own layer: scrolling or a change elsewhere in the card does
                // not repaint the tilted photos. Not with the software renderer, whose layers keep
                // their first content and leave dark seams along the tilted edges.
                layer.enabled: print.GraphicsInfo.api !== GraphicsInfo.Software
                layer.smooth: true

                Accessible.role: print.hasPhoto ? Accessible.Button : Accessible.Graphic
                Accessible.name: info.label !== undefined ? info.label : ""
                Accessible.onPressAction: if (print.hasPhoto) root.openSlide(print.info.slide)

                // The shadow, the mount and the well the photo sits in, one picture inside the
                // print's layer.
                PhotoPrintMount {
                    anchors.fill: parent
                }
                Item {
                    id: mount
                    anchors.fill: parent
                    anchors.rightMargin: 1
                    anchors.bottomMargin: 2
                    Item {
                        anchors.fill: parent
                        anchors.margins: 3
                        clip: true
                        Loader {
                            id: photo
                            anchors.fill: parent
                            active: print.hasPhoto && root.thumbnail !== null
                            sourceComponent: root.thumbnail
                        }
                        Binding {
                            target: photo.item
                            property: "slide"
                            value: print.info.slide
                            when: photo.item !== null
                        }
                        Binding {
                            target: photo.item
                            property: "index"
                            value: print.index
                            when: photo.item !== null
                        }
                        Text {
                            anchors.centerIn: parent
                            visible: !print.hasPhoto
                            textFormat: Text.PlainText
                            text: String(print.index + 1)
                            color: "#7A7585"
                            font.family: KorvelTheme.fontFamily
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                    }
                }
                TapHandler {
                    enabled: print.hasPhoto
                    onTapped: root.openSlide(print.info.slide)
                }
            }
        }
    }
}
