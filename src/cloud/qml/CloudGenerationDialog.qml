pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Korvel

// "Cloud generation" as a dialog route: the allowance, the jobs, and (when a job may be asked for)
// the listing and scene fields of the account page with "Use one allowance". It finishes its
// route with true for "Use one allowance", false for "Close".
Item {
    id: root
    property var route: null
    property var page: null
    property string allowanceLine: ""
    property var jobs: []
    property bool canRequest: false
    property string note: ""
    objectName: "cloudGenerationDialog"

    function answer(yes) { if (root.route !== null) root.route.finish(yes) }

    Rectangle { anchors.fill: parent; color: "#52000000" }
    MouseArea { anchors.fill: parent }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        height: column.implicitHeight + 48
        radius: 28
        color: KorvelTheme.surfaceContainerLowest
        Column {
            id: column
            x: 24
            y: 24
            width: card.width - 48
            spacing: 12
            Text {
                textFormat: Text.PlainText
                text: "Cloud generation"
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 22
                font.weight: Font.Bold
            }
            Text {
                objectName: "betaAllowance"
                textFormat: Text.PlainText
                text: root.allowanceLine
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
            }
            Repeater {
                model: root.jobs
                delegate: Text {
                    required property string modelData
                    textFormat: Text.PlainText
                    width: column.width
                    wrapMode: Text.Wrap
                    text: modelData
                    color: KorvelTheme.onSurfaceVariant
                    font.family: KorvelTheme.fontFamily
                    font.pixelSize: 13
                }
            }
            TextField {
                objectName: "betaListing"
                visible: root.canRequest
                width: parent.width
                placeholderText: "TikTok Shop product detail URL"
                text: root.page !== null ? root.page.listing : ""
                inputMethodHints: Qt.ImhUrlCharactersOnly
                onTextEdited: root.page.listing = text
            }
            TextField {
                objectName: "betaScene"
                visible: root.canRequest
                width: parent.width
                placeholderText: "Scene and additional instructions"
                maximumLength: 400
                text: root.page !== null ? root.page.scene : ""
                onTextEdited: root.page.scene = text
            }
            Text {
                visible: root.canRequest
                textFormat: Text.PlainText
                width: parent.width
                wrapMode: Text.Wrap
                text: root.note
                color: KorvelTheme.onSurfaceVariant
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 13
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button {
                    objectName: "betaClose"
                    flat: true
                    text: "Close"
                    onClicked: root.answer(false)
                }
                Button {
                    objectName: "betaUse"
                    visible: root.canRequest
                    highlighted: true
                    text: "Use one allowance"
                    onClicked: root.answer(true)
                }
            }
        }
    }
}
