import QtQuick
import Korvel

// "NAS workspace": where jobs run while the home talks to a NAS, and the ways back.
// `model` is a NasWorkspaceModel; `bottomClearance` the floating bar's clearance.
Rectangle {
    id: root
    property var model: null
    property real bottomClearance: 0
    signal finished(string result)

    color: KorvelTheme.pageBackground

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24 + 24 + root.bottomClearance
        clip: true

        Column {
            id: column
            x: Math.max(24, (root.width - width) / 2)
            y: 24
            width: Math.min(640, root.width - 48)
            spacing: 20

            Text {
                objectName: "workspacePageTitle"
                text: root.model !== null ? root.model.title : "NAS workspace"
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 30
                font.weight: Font.Bold
            }
            Text {
                textFormat: Text.PlainText
                width: column.width
                text: root.model !== null ? root.model.text : ""
                wrapMode: Text.Wrap
                color: KorvelTheme.onSurface
                font.family: KorvelTheme.fontFamily
                font.pixelSize: 15
                lineHeight: 1.25
            }
            // The live-progress entry: this desktop has no live progress display, so it takes no space.
            LiveProgressSettings {
                width: column.width
            }
            Flow {
                width: column.width
                spacing: 10
                KorvelPlainButton {
                    visible: root.model === null || root.model.offersWorkspaces
                    text: "Use device workspace"
                    onClicked: root.finished("device")
                }
                KorvelPlainButton {
                    visible: root.model === null || root.model.offersWorkspaces
                    objectName: "nasConnectionSettings"
                    text: "NAS connection settings"
                    onClicked: root.finished("import")
                }
                KorvelPlainButton {
                    objectName: "workspacePageDone"
                    text: "Done"
                    filled: true
                    onClicked: root.finished("")
                }
            }
        }
    }
}
