import QtQuick
import Korvel

// The details under a project's card; `details` is its KorvelHomeProjectDetails.
Column {
    id: root
    property var details: null
    readonly property bool ready: details !== null
    spacing: 2

    component Line: Text {
        textFormat: Text.PlainText
        width: root.width
        visible: text !== ""
        elide: Text.ElideRight
        color: KorvelTheme.onSurfaceVariant
        font.family: KorvelTheme.fontFamily
        font.pixelSize: 12
    }
    Line {
        visible: root.ready && root.details.compact
        text: root.ready && root.details.compact ? root.details.compactText : ""
        wrapMode: Text.Wrap
        maximumLineCount: 2
    }
    Line { text: root.ready && root.details.compact ? root.details.updatedText : "" }
    Line { text: root.ready && !root.details.compact ? root.details.dateLine : "" }
    Line { text: root.ready && !root.details.compact ? root.details.creationUnavailable : "" }
    Line { text: root.ready && !root.details.compact ? root.details.retentionLine : "" }
    Line { text: root.ready && !root.details.compact ? root.details.unavailablePhotos : "" }
    Line {
        objectName: root.ready ? root.details.key : ""
        text: root.ready && !root.details.compact ? root.details.sizeLine : ""
    }
}
