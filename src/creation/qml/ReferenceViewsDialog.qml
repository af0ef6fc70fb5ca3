pragma ComponentBehavior: Bound
import QtQuick
import Korvel

// "AI reference photos": what automatic views do, the last inspection's outcome, its warning and
// error, one row per view the AI chose, and the actions (the main-photo fallback only after a
// failure that is no mismatch). 600 wide, scrolling when the window is short. It finishes its
// route with "automatic", "use_main" or nothing.
Item {
    id: root
    property ReferenceViewsDialogModel model: null
    property CreationDialogRoute route: null
    signal finished(var result)
    onFinished: function(result) { if (root.route) root.route.finish(result) }
    objectName: "referenceViewsDialog"

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.45) }
    MouseArea { anchors.fill: parent }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(600, root.width - 32)
        height: Math.min(body.implicitHeight + actions.implicitHeight + 64, root.height - 32)
        radius: 24
        color: "white"
        Flickable {
            id: scroller
            x: 24; y: 24
            width: card.width - 48
            height: card.height - actions.height - 64
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: body
                width: scroller.width
                spacing: 12
                Text {
                    width: parent.width
                    text: "AI reference photos"
                    wrapMode: Text.WordWrap
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    color: KorvelTheme.onSurface
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "AI selects matching photos automatically"
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: KorvelTheme.onSurface
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "AI checks your references against the selected product option. After saving your photo plan, use Product references \u2192 Choose references to add listing photos or device uploads. The product identity photo stays included."
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    lineHeight: 1.25
                    color: KorvelTheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "viewsState"
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: root.model !== null ? root.model.state : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: KorvelTheme.onSurface
                }
                Text {
                    objectName: "noBackView"
                    visible: root.model !== null && root.model.noBackView
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "No matching physical back view was selected. Other flavors and standalone nutrition graphics are not used as back labels. The shot plan can still vary placement, camera angle and useful close-ups."
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: KorvelTheme.onSurfaceVariant
                }
                Text {
                    textFormat: Text.PlainText
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: root.model !== null ? root.model.warning : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: "#8A5A00"
                }
                Text {
                    textFormat: Text.PlainText
                    objectName: "viewsError"
                    visible: text.length > 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: root.model !== null ? root.model.error : ""
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                    color: KorvelTheme.schemeError
                }
                Repeater {
                    model: root.model !== null ? root.model.rows : []
                    delegate: Row {
                        id: row
                        required property var modelData
                        width: body.width
                        spacing: 12
                        KorvelPhotoView {
                            width: 56; height: 72
                            radius: 8
                            clip: true
                            scope: root.model !== null ? root.model.photoScope : ""
                            path: row.modelData.path
                        }
                        Column {
                            width: row.width - 68
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 3
                            Text { textFormat: Text.PlainText; text: row.modelData.title; font.family: KorvelTheme.fontFamily; font.pixelSize: 14; font.weight: Font.DemiBold; color: KorvelTheme.onSurface }
                            Text {
                                textFormat: Text.PlainText
                                width: parent.width
                                text: row.modelData.description
                                wrapMode: Text.WordWrap
                                maximumLineCount: 3
                                elide: Text.ElideRight
                                font.family: KorvelTheme.fontFamily
                                font.pixelSize: 12
                                color: KorvelTheme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }
        Flow {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            width: card.width - 48
            layoutDirection: Qt.RightToLeft
            spacing: 8
            KorvelPlainButton {
                objectName: "viewsMain"
                text: root.model !== null ? root.model.mainLabel : ""
                filled: true
                onClicked: root.finished("automatic")
            }
            KorvelPlainButton { objectName: "viewsCancel"; text: "Cancel"; onClicked: root.finished(undefined) }
            KorvelPlainButton {
                objectName: "viewsUseMain"
                visible: root.model !== null && root.model.useMain
                text: "Use main product photo \u00B7 no AI retry"
                onClicked: root.finished("use_main")
            }
        }
    }
}
