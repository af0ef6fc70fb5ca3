import QtQuick
import Korvel

// Delegates reach the outer items by id, which this Qt's linter cannot bind (no bound component
// behaviour before 6.5): those lines carry a lint mark.

// The sheet of a project's saved versions: one card per version, best first. Texts, order and enabling
// come from the view model (VersionChooserModel).
Rectangle {
    id: root
    property var model: null

    // The page behind shows through, dimmed; a tap on it does not reach the home.
    color: Qt.rgba(0, 0, 0, 0.45)
    MouseArea { anchors.fill: parent; hoverEnabled: true }

    Rectangle {
        id: sheet
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: parent.height * (root.model ? root.model.heightFraction : 0.65)
        radius: 16
        color: KorvelTheme.surface

        Text {
            id: heading
            textFormat: Text.PlainText
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 20
            text: root.model ? root.model.heading : ""
            color: KorvelTheme.foreground
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }

        ListView {
            id: list
            KorvelScrollActivity.notifies: true
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: heading.bottom
            anchors.bottom: parent.bottom
            anchors.margins: 20
            spacing: 14
            clip: true
            model: root.model ? root.model.cards : []

            delegate: Rectangle {
                id: card
                required property var modelData
                required property int index
                width: list.width  // qmllint disable unqualified
                height: body.implicitHeight + 24
                radius: 12
                color: KorvelTheme.background

                Column {
                    id: body
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 12
                    spacing: 8

                    Item {
                        width: body.width
                        height: Math.max(texts.implicitHeight, compare.implicitHeight)

                        Column {
                            id: texts
                            anchors.left: parent.left
                            anchors.right: compare.left
                            anchors.rightMargin: 8
                            spacing: 2

                            Text {
                                textFormat: Text.PlainText
                                width: texts.width
                                text: card.modelData.title
                                color: KorvelTheme.foreground
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            Text {
                                textFormat: Text.PlainText
                                width: texts.width
                                text: card.modelData.subtitle
                                color: KorvelTheme.mutedForeground
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 12
                                wrapMode: Text.WordWrap
                            }
                        }
                        activeFocusOnTab: true
                        Keys.onReturnPressed: root.model.open(card.index)  // qmllint disable unqualified
                        Keys.onEnterPressed: root.model.open(card.index)  // qmllint disable unqualified
                        Keys.onSpacePressed: root.model.open(card.index)  // qmllint disable unqualified
                        MouseArea {
                            anchors.fill: texts
                            onClicked: root.model.open(card.index)  // qmllint disable unqualified
                        }
                        LibraryButton {
                            id: compare
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            flat: true
                            text: root.model ? root.model.compareLabel : ""  // qmllint disable unqualified
                            enabled: card.modelData.compareEnabled
                            onClicked: root.model.compare(card.index)  // qmllint disable unqualified
                        }
                    }

                    Item {
                        width: body.width
                        height: strip.height

                        VersionPhotoStrip {
                            id: strip
                            anchors.left: parent.left
                            anchors.right: open.left
                            anchors.rightMargin: 8
                            photos: card.modelData.photos
                        }
                        LibraryButton {
                            id: open
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: (root.model ? root.model.openLabel : "") + "  →"  // qmllint disable unqualified
                            onClicked: root.model.open(card.index)  // qmllint disable unqualified
                        }
                    }
                }
            }
        }
    }
}
