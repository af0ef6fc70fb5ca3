import QtQuick
import Korvel

// Delegates reach the outer items by id, which this Qt's linter cannot bind (no bound component
// behaviour before 6.5): those lines carry a lint mark.

// Two saved versions photo by photo, then every differing field side by side (stacked when narrow).
// Texts and decisions come from the view model (VersionComparisonModel).
Rectangle {
    id: root
    property var model: null

    color: KorvelTheme.surface

    Text {
        id: title
        textFormat: Text.PlainText
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        text: root.model ? root.model.title : ""
        color: KorvelTheme.foreground
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 20
        font.weight: Font.DemiBold
    }

    Flickable {
        id: scroller
        KorvelScrollActivity.notifies: true
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: title.bottom
        anchors.bottom: actions.top
        anchors.margins: 20
        contentWidth: width
        contentHeight: content.implicitHeight
        clip: true

        Column {
            id: content
            width: Math.min(scroller.width, root.model ? root.model.contentWidth : 760)
            spacing: 16

            Text {
                textFormat: Text.PlainText
                width: content.width
                text: root.model ? root.model.intro : ""
                color: KorvelTheme.mutedForeground
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.WordWrap
            }

            Repeater {
                model: root.model ? root.model.photoBlocks : []

                delegate: Column {
                    id: block
                    required property var modelData
                    width: content.width  // qmllint disable unqualified
                    spacing: 6

                    Text {
                        textFormat: Text.PlainText
                        width: block.width
                        text: block.modelData.heading
                        color: KorvelTheme.foreground
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        wrapMode: Text.WordWrap
                    }
                    Row {
                        spacing: 10
                        Column {
                            spacing: 4
                            VersionPhoto {
                                width: 90
                                height: 160
                                photo: block.modelData.other
                            }
                            Text {
                                textFormat: Text.PlainText
                                text: root.model ? root.model.otherCaption : ""  // qmllint disable unqualified
                                color: KorvelTheme.mutedForeground
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 11
                            }
                        }
                        Column {
                            spacing: 4
                            VersionPhoto {
                                width: 90
                                height: 160
                                photo: block.modelData.selected
                            }
                            Text {
                                textFormat: Text.PlainText
                                text: root.model ? root.model.selectedCaption : ""  // qmllint disable unqualified
                                color: KorvelTheme.mutedForeground
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 11
                            }
                        }
                    }
                }
            }

            Repeater {
                model: root.model ? root.model.fields : []

                delegate: Column {
                    id: entry
                    required property var modelData
                    readonly property bool sideBySide: root.model ? root.model.sideBySide(content.width) : true  // qmllint disable unqualified
                    width: content.width  // qmllint disable unqualified
                    spacing: 6

                    Text {
                        textFormat: Text.PlainText
                        width: entry.width
                        text: entry.modelData.label
                        color: KorvelTheme.foreground
                        font.family: KorvelTheme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        wrapMode: Text.WordWrap
                    }
                    Grid {
                        columns: entry.sideBySide ? 2 : 1
                        spacing: 10

                        ComparisonValue {
                            width: entry.sideBySide ? (entry.width - 10) / 2 : entry.width
                            heading: root.model ? root.model.otherCaption : ""  // qmllint disable unqualified
                            value: entry.modelData.otherValue
                        }
                        ComparisonValue {
                            width: entry.sideBySide ? (entry.width - 10) / 2 : entry.width
                            heading: root.model ? root.model.selectedCaption : ""  // qmllint disable unqualified
                            value: entry.modelData.selectedValue
                        }
                    }
                }
            }
        }
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        spacing: 8

        LibraryButton {
            flat: true
            text: root.model ? root.model.openOtherLabel : ""
            onClicked: root.model.openOther()
        }
        LibraryButton {
            flat: true
            text: root.model ? root.model.keepBothLabel : ""
            onClicked: root.model.keepBoth()
        }
        LibraryButton {
            filled: true
            text: root.model ? root.model.openSelectedLabel : ""
            onClicked: root.model.openSelected()
        }
    }
}
