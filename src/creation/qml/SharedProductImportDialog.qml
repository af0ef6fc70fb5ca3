import QtQuick
import QtQuick.Controls
import Korvel

// Opening a shared product: a progress line while the listing loads, else the error, with
// "Close" always and "Try again" unless loading.
CreationDialogFrame {
    id: root
    property SharedProductImportView model: null
    title: root.model ? root.model.title : ""
    contentWidth: 400

    Column {
        width: parent.width
        spacing: 14
        Rectangle {
            width: 44; height: 44; radius: 14
            color: "#EEE8FB"
            Item {
                anchors.centerIn: parent
                width: 20; height: 22
                Rectangle { y: 7; width: 20; height: 15; radius: 4; color: KorvelTheme.primary }
                Rectangle { x: 5; width: 10; height: 12; radius: 5; color: "transparent"; border.width: 2; border.color: KorvelTheme.primary }
            }
        }
        ProgressBar {
            visible: root.model !== null && root.model.loading
            width: parent.width
            indeterminate: true
        }
        Text {
            textFormat: Text.PlainText
            objectName: "importMessage"
            width: parent.width
            text: root.model ? root.model.message : ""
            wrapMode: Text.WordWrap
            font.family: KorvelTheme.fontFamily
            font.pixelSize: 14
            color: root.model !== null && root.model.failed ? KorvelTheme.error : KorvelTheme.onSurfaceVariant
        }
    }
    actions: [
        Button {
            objectName: "importClose"
            text: "Close"
            onClicked: if (root.model) root.model.close()
        },
        Button {
            objectName: "importRetry"
            visible: root.model !== null && !root.model.loading
            highlighted: true
            text: "\u21BB  Try again"
            onClicked: if (root.model) root.model.retry()
        }
    ]
}
